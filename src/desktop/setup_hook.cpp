#include "desktop/setup_hook.hpp"

#include "shell/startup/links.hpp"
#include "shell/startup/second_launch.hpp"
#include "shell/tray/tray_host.hpp"

namespace wf::shell::desktop {

Status run_setup(AppShell& shell, bool holds_app_lock, bool at_login, const SetupSteps& steps) {
  // A copy without the lock is not the one later launches should reach: another copy may
  // hold the lock and listen already, so this one stays silent.
  if (holds_app_lock) {
    AppServices& services = shell.services();
    second_launch::platform::start(
        [&services](second_launch::Request request) { carry_out(request, services); });
  }

  bool tray_built = false;
  if (steps.build_tray) {
    if (Status built = steps.build_tray(shell); !built) return built;
    tray_built = true;
  }
  if (steps.start_watchers) steps.start_watchers(shell);

  bool tray_host = false;
  if (at_login && tray_built) {
    tray_host = steps.tray_host_answers ? steps.tray_host_answers() : tray_icon_shown();
  }
  if (shell.main_window().window() == nullptr) return {};
  if (tray_host) {
    if (steps.leave_hidden) steps.leave_hidden(shell);
  } else if (steps.show_first) {
    steps.show_first(shell);
  } else {
    present_window(shell.main_window().window());
  }
  return {};
}

}  // namespace wf::shell::desktop
