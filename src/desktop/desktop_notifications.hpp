#pragma once
// The desktop-notification plugin: shows the notification watcher's notices through GLib's
// GNotification, sent by a GApplication of the application's identifier that is registered on
// the session bus the first time a notice is shown. Only the title and the body are set; the
// rest is left to the desktop. Showing is carried to the main loop, whatever thread asks; a
// notice the desktop cannot show is dropped without a word.
//
//   desktop::register_desktop_notifications(app.services());   // before the watchers start

#include "shell/shell_services.hpp"

namespace wf::shell::desktop {

// Fills in the services' desktop notifications.
void register_desktop_notifications(ShellServices& services);

}  // namespace wf::shell::desktop
