#include "desktop/desktop_notifications.hpp"

#include <gio/gio.h>

#include <string>

#include "core/application_id.hpp"
#include "shell/watchers/notification_watcher.hpp"

namespace wf::shell::desktop {

namespace {

struct PendingNotice {
  std::string title;
  std::string body;
};

// The application object that sends notifications; made on the main thread at the first
// notice and kept for the life of the process. Null when it could not be registered, which is
// tried again at the next notice (the session bus may come later).
GApplication* notification_sender() {
  static GApplication* sender = nullptr;
  if (sender != nullptr) return sender;
  const std::string id(application_identifier);
  GApplication* app = g_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
  GError* error = nullptr;
  if (!g_application_register(app, nullptr, &error)) {
    g_clear_error(&error);
    g_object_unref(app);
    return nullptr;
  }
  sender = app;
  return sender;
}

gboolean show_on_main_cb(gpointer data) {
  auto* pending = static_cast<PendingNotice*>(data);
  if (GApplication* sender = notification_sender()) {
    GNotification* notification = g_notification_new(pending->title.c_str());
    g_notification_set_body(notification, pending->body.c_str());
    // No identifier: every notice stands on its own and none replaces another.
    g_application_send_notification(sender, nullptr, notification);
    g_object_unref(notification);
  }
  delete pending;
  return G_SOURCE_REMOVE;
}

}  // namespace

void register_desktop_notifications(ShellServices& services) {
  services.set_desktop_notification([](const std::string& title, const std::string& body) {
    // The default main context is the GTK loop's; the watcher's thread only hands over.
    g_main_context_invoke(nullptr, show_on_main_cb, new PendingNotice{title, body});
  });
}

}  // namespace wf::shell::desktop
