#pragma once
// Handlers of the page commands about the main window and the desktop: the close notice, the
// window's mode, and the notification setting.

#include "core/command.hpp"
#include "core/page_call.hpp"

namespace wf::shell::handlers {

struct NotificationsSetArgs {
  bool on = false;
  static constexpr auto fields = rec::table<NotificationsSetArgs>(
      "NotificationsSetArgs", rec::field("on", &NotificationsSetArgs::on));
};

// Main thread, no arguments. Records that the close notice was read, then does what the close
// asked (hide with a tray host, else quit unless busy). Answers null, or the marker write's
// refusal.
void app_close_notice_seen(PageCall&& call);
// Task, no arguments. Answers {mode, panel} (window_state.hpp); never refuses.
void app_window_state(PageCall&& call);
// Main thread, no arguments. Answers whether notifications are on.
void app_notifications_read(PageCall&& call);
// Main thread, argument `on` (boolean). Answers the setting as read back after the change.
void app_notifications_set(PageCall&& call, NotificationsSetArgs&& args);

}  // namespace wf::shell::handlers
