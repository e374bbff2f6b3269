// wendlefax: the start of the program. It claims the one-app lock first; a copy that finds
// the lock held hands its request to the running copy and ends. The copy that goes on
// registers the shell's pieces, builds the application context on a thread of its own, builds
// the shell from it and runs the event loop until the application exits. Nothing here decides
// about windows, the tray or commands; it only wires the modules that do, in their order.

#include <optional>
#include <string>
#include <variant>

#include "core/app_lock.hpp"
#include "core/page_call.hpp"
#include "dispatch/dispatcher.hpp"
#include "hub/kickstart.hpp"
#include "page/app_context.hpp"
#include "page/page_assets.hpp"
#include "desktop/app_shell.hpp"
#include "desktop/desktop_notifications.hpp"
#include "desktop/setup_hook.hpp"
#include "desktop/tray.hpp"
#include "shell/startup/initial_link.hpp"
#include "shell/startup/links.hpp"
#include "shell/startup/second_copy.hpp"
#include "shell/startup/start_up.hpp"
#include "shell/tray/close_notice.hpp"
#include "shell/tray/tray_menu.hpp"
#include "shell/watchers/notification_watcher.hpp"
#include "shell/watchers/signed_stop_watcher.hpp"
#include "page/painting_choice.hpp"

namespace {

namespace shell = wf::shell;
namespace desktop = wf::shell::desktop;
namespace start_up = wf::shell::start_up;

constexpr unsigned lock_wait_seconds = 2;

}  // namespace

int main(int argc, char** argv) {
  // 1. The one-app lock.
  bool holds_app_lock = false;
  {
    auto claim = wf::app_lock::claim(wf::app_lock::lock_path(), lock_wait_seconds);
    if (auto* held = std::get_if<wf::app_lock::Held>(&claim)) {
      std::lock_guard lock(wf::app_lock::HELD.mutex);
      wf::app_lock::HELD.lock.emplace(std::move(*held));
      holds_app_lock = true;
    } else if (std::holds_alternative<wf::app_lock::HeldElsewhere>(claim)) {
      // 2. Another copy runs: hand the request over and end.
      return shell::second_copy::hand_over(shell::tray_menu::launched_at_login(argc, argv),
                                           shell::initial_link::INITIAL.get());
    } else {
      start_up::print_error_line(std::string(start_up::no_guard_prefix) +
                                 std::get<wf::app_lock::ClaimError>(claim).text);
    }
  }
  const bool at_login = shell::tray_menu::launched_at_login(argc, argv);

  // The web engine's painting, chosen through the environment while this is the only thread
  // and before the first web view: CPU painting on a machine without a GPU render node.
  wf::page::apply_painting_choice();

  // 3. The shell's pieces, in their order: the hub restart's busy flag (read by the close
  // decision and by quitting), the links plugin, the setup hook (which fills in the desktop
  // notifications before it starts the watchers), the main window's close handling and the
  // command gate around the dispatcher.
  shell::register_kickstart_in_flight(&wf::hub::kickstart_in_flight().flag);
  desktop::SetupSteps steps;
  steps.build_tray = [](desktop::AppShell& app) {
    return desktop::build_tray(app.main_window(), app.services());
  };
  steps.start_watchers = [](desktop::AppShell& app) {
    shell::watch_for_a_signed_stop(shell::SignedStopWatch::live(app.services()));
    desktop::register_desktop_notifications(app.services());
    shell::watch_for_notifications(shell::NotificationWatch::live(app.services()));
  };
  steps.leave_hidden = [](desktop::AppShell&) { desktop::owe_main_window_dressing(); };
  steps.show_first = [](desktop::AppShell& app) { desktop::show_main_window_first(app.main_window()); };
  desktop::ShellBuilder builder;
  builder.plugin("links", [](desktop::AppShell& app, shell::RunEvent event) {
    shell::links_plugin_hook(event, app.services());
  });
  builder.setup([holds_app_lock, at_login, steps](desktop::AppShell& app) {
    return desktop::run_setup(app, holds_app_lock, at_login, steps);
  });
  // The close handling until the tray is built: without a tray nothing could bring a hidden
  // window back, so closing ends the application. build_tray replaces it with the close
  // decision (hide, notice, or quit).
  builder.on_close_request([](desktop::AppShell& app) { app.services().request_app_exit(0); });
  const wf::dispatch::Dispatcher& dispatcher = wf::dispatch::app_dispatcher();
  builder.invoke_handler([&dispatcher](wf::PageCall&& call) {
    wf::dispatch::handle_page_call(dispatcher, std::move(call));
  });

  // 4. The application context, on a thread with a stack of its own.
  std::optional<wf::app::AppContext> context;
  switch (start_up::run_on_thread_with_stack(start_up::context_stack_bytes, [&context] {
    context.emplace(wf::generated_context::inner(wf::assets::embedded_assets()));
  })) {
    case start_up::ThreadRun::finished:
      break;
    case start_up::ThreadRun::not_started:
      start_up::print_error_line(start_up::stack_failure_text);
      return start_up::failed_start_status;
    case start_up::ThreadRun::panicked:
      start_up::print_error_line(start_up::context_panic_text);
      return start_up::failed_start_status;
  }

  // 5. The shell, built from the context.
  auto app = builder.build(*context);
  if (!app) {
    start_up::print_error_line(std::string(start_up::shell_failure_prefix) + app.error());
    return start_up::failed_start_status;
  }

  // 6. The event loop; it does not return.
  (*app)->run([](desktop::AppShell&, shell::RunEvent event) { shell::on_run_event(event); });
}
