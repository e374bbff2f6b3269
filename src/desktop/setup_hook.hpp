#pragma once
// The setup hook: what brings the running copy up, once, on the main thread, before the
// event loop dispatches anything. In this order:
//
//   1. the second-launch listener (only when this copy holds the one-app lock); a failure
//      prints "Wendlefax could not start its second-launch listener" and the copy runs on;
//   2. the tray menu and tray icon (SetupSteps::build_tray); an error ends the start;
//   3. the watchers (SetupSteps::start_watchers);
//   4. the first showing of the main window: a start at login (--at-login) where a tray host
//      answers leaves the window hidden (SetupSteps::leave_hidden, which owes it its dressing);
//      every other start shows it (SetupSteps::show_first).
//
// The tray and the watchers plug in here, each with one assignment:
//
//   desktop::SetupSteps steps;
//   steps.build_tray = [](desktop::AppShell& shell) -> Status { ...; return {}; };
//   steps.start_watchers = [](desktop::AppShell& shell) { ... };
//   builder.setup([=](desktop::AppShell& s) { return desktop::run_setup(s, holds, at_login, steps); });
//
// Until a tray exists nothing can bring a hidden window back, so a start without build_tray
// always shows the window: tray_host_answers is then never asked.

#include <functional>

#include "core/result.hpp"
#include "desktop/app_shell.hpp"

namespace wf::shell::desktop {

struct SetupSteps {
  // Builds the tray menu and the tray icon; its first error ends the start.
  std::function<Status(AppShell&)> build_tray;
  // Starts the signed-stop and notification watchers.
  std::function<void(AppShell&)> start_watchers;
  // Whether a tray host answered within half a second; asked only at a login start and only
  // when a tray was built. Empty: tray_icon_shown.
  std::function<bool()> tray_host_answers;
  // A login start with a tray host: the window stays hidden. Empty: nothing more is done.
  std::function<void(AppShell&)> leave_hidden;
  // Every other start: shows the window for the first time. Empty: present_window.
  std::function<void(AppShell&)> show_first;
};

Status run_setup(AppShell& shell, bool holds_app_lock, bool at_login, const SetupSteps& steps);

}  // namespace wf::shell::desktop
