/*
 * Passes each page call to the window, tray or notification routine behind it and sends back that
 * routine's value or error through call.reply.
 */
#include "shell/tray/window_commands.hpp"

#include "core/page_call.hpp"
#include "shell/startup/link_panel.hpp"
#include "shell/tray/close_notice.hpp"
#include "shell/tray/window_state.hpp"
#include "shell/watchers/notification_setting.hpp"

namespace wf::shell::handlers {

void app_close_notice_seen(PageCall&& call) {
  Status seen = close_notice_seen(installed_close_handling());
  // The error path returns at once, so the call gets a single reply.
  if (!seen) {
    call.reply.error(std::move(seen.error()));
    return;
  }
  call.reply.ok(nullptr);
}

void app_window_state(PageCall&& call) {
  // This may wait for a probe, so the panel is taken only afterwards, when the answer is about to
  // go out.
  const bool tray = window_tray_probe().tray_host_present(TaskRuntime::shared());
  call.reply.ok(window_state_answer(tray, take_link_panel()));
}

void app_notifications_read(PageCall&& call) { call.reply.ok(notifications_read()); }

void app_notifications_set(PageCall&& call, NotificationsSetArgs&& args) {
  auto now_on = notifications_set(args.on);
  if (!now_on) {
    call.reply.error(std::move(now_on.error()));
    return;
  }
  call.reply.ok(*now_on);
}

}  // namespace wf::shell::handlers
