#pragma once
// The desktop-notification plugin: shows the notification watcher's notices through GLib's
// GNotification, sent by a GApplication of the application's identifier that is registered on
// the session bus the first time a notice is shown. Only the title and the body are set; the
// rest is left to the desktop. Showing is carried to the main loop, whatever thread asks; a
// notice the desktop cannot show is dropped without a word.
//
//   gtk::register_desktop_notifications();   // at start-up, before the other plugins

namespace wf::shell::gtk {

// Installs the shell's desktop-notification hook (set_desktop_notification_hook).
void register_desktop_notifications();

}  // namespace wf::shell::gtk
