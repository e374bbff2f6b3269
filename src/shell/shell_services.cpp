/*
 * Passes calls from the layers below to functions the shell has installed on this object. Each
 * forwarding method fetches the current function and calls it only when there is one, so a missing
 * function is no error. m_lock covers the two plain values, the asset table pointer and the
 * remembered exit status.
 */
#include "shell/shell_services.hpp"

#include <utility>

namespace wf::shell {

void ShellServices::set_tray_status(TrayStatusFn fn) { m_tray_status.set(std::move(fn)); }
void ShellServices::set_app_exit(AppExitFn fn) { m_exit.set(std::move(fn)); }
void ShellServices::set_emit_event(EmitEventFn fn) { m_emit.set(std::move(fn)); }
void ShellServices::set_tray_tooltip(TrayTooltipFn fn) { m_tooltip.set(std::move(fn)); }
void ShellServices::set_open_main_window(OpenMainWindowFn fn) { m_open.set(std::move(fn)); }
void ShellServices::set_desktop_notification(DesktopNotificationFn fn) {
  m_notify.set(std::move(fn));
}

// Only the pointer is kept: the table must outlive its use by whoever calls page_assets, since the
// lock protects the pointer and not what it points to.
void ShellServices::set_page_assets(const assets::AssetTable* assets) {
  std::lock_guard lock(m_lock);
  m_assets = assets;
}

void ShellServices::tray_status_changed(const TrayStatus& status) {
  if (auto fn = m_tray_status.get()) (*fn)(status);
}

void ShellServices::request_app_exit(int status) {
  {
    // The scope ends before the exit function runs, so that function may call exit_requested or
    // forget_exit_request without blocking on m_lock. A later request overwrites an earlier
    // status.
    std::lock_guard lock(m_lock);
    m_exit_request = status;
  }
  if (auto fn = m_exit.get()) (*fn)(status);
}

void ShellServices::emit_to_main(std::string_view event, const json::Value& payload) {
  if (auto fn = m_emit.get()) (*fn)(event, payload);
}

void ShellServices::say_in_the_tray(const std::string& text) {
  if (auto fn = m_tooltip.get()) (*fn)(text);
}

void ShellServices::open_main_window() {
  if (auto fn = m_open.get()) (*fn)();
}

void ShellServices::notify_desktop(const std::string& title, const std::string& body) {
  if (auto fn = m_notify.get()) (*fn)(title, body);
}

const assets::AssetTable* ShellServices::page_assets() const {
  std::lock_guard lock(m_lock);
  return m_assets;
}

std::optional<int> ShellServices::exit_requested() const {
  std::lock_guard lock(m_lock);
  return m_exit_request;
}

void ShellServices::forget_exit_request() {
  std::lock_guard lock(m_lock);
  m_exit_request.reset();
}

}  // namespace wf::shell
