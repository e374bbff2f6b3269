#pragma once
// The application shell on GTK: a builder that collects the application's own pieces (plugins
// that see the run events, the setup hook, the main window's close handler, the page-command
// handler), the built shell with its main window, and the event loop with its run events.
//
//   desktop::ShellBuilder builder;
//   builder.plugin("links", [](desktop::AppShell&, RunEvent e) { links_plugin_hook(e); })
//       .setup([=](desktop::AppShell& shell) { return desktop::run_setup(shell, holds, at_login, steps); })
//       .on_close_request([](desktop::AppShell& shell) { shell.exit(0); })
//       .invoke_handler(handler);
//   auto shell = builder.build(context);          // GTK started, main window made, hidden
//   (*shell)->run([](desktop::AppShell&, RunEvent e) { on_run_event(e); });   // never returns
//
// run() calls the setup hook once, on the main thread, before the loop dispatches anything;
// then the loop starts and reports the ready event (plugins first, in the order they were
// registered, then the run-event callback). When the loop ends (exit() from any thread, or a
// termination signal) the exit event goes the same way and the process ends with the status
// that was asked for.
//
// The shell owns the services (shell_services.hpp) that the layers below use to reach the
// window: every page call carries them, and the setup hands them to the watchers and the
// tray. Building the shell fills in ending the application, emitting an event to the page,
// bringing the main window forward (until the tray's window routines replace that one with
// their own) and the carried page files.
//
// Every page call that reaches the handler is logged by name (never with its arguments) at the
// debug level of the "wendlefax" log domain, which GLib shows when G_MESSAGES_DEBUG names it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "page/app_context.hpp"
#include "shell/shell_services.hpp"
#include "shell/startup/links.hpp"
#include "web/main_window.hpp"

namespace wf::shell::desktop {

class AppShell;

using RunEventHook = std::function<void(AppShell&, RunEvent)>;
// The setup hook; an error ends the start with "the tray shell failed to start: {error}".
using SetupHook = std::function<Status(AppShell&)>;
using CloseHandler = std::function<void(AppShell&)>;

// The log domain of the application's own diagnostics.
inline constexpr const char* log_domain = "wendlefax";

class ShellBuilder {
 public:
  // A named plugin whose hook sees every run event.
  ShellBuilder& plugin(std::string name, RunEventHook hook);
  ShellBuilder& setup(SetupHook hook);
  // Runs whenever the main window is asked to close; the window itself stays. Without one the
  // window hides.
  ShellBuilder& on_close_request(CloseHandler handler);
  // Where page calls go (the command gate).
  ShellBuilder& invoke_handler(web::CallHandler handler);

  // Starts GTK and creates the main window from the context, hidden. The context must outlive
  // the shell. Fails when GTK cannot start (no display).
  Result<std::unique_ptr<AppShell>> build(const app::AppContext& context);

 private:
  struct Plugin {
    std::string name;
    RunEventHook hook;
  };
  std::vector<Plugin> m_plugins;
  SetupHook m_setup;
  CloseHandler m_close;
  web::CallHandler m_handler;
  friend class AppShell;
};

class AppShell {
 public:
  ~AppShell();
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  const app::AppContext& context() const { return m_context; }
  web::MainWindow& main_window() { return *m_main; }
  // What the layers below ask of the window, the tray and the loop; lives as long as the shell.
  ShellServices& services() { return *m_services; }

  // Asks the loop to end; the process then exits with this status. Any thread.
  void exit(int status);

  // Runs the setup hook, the event loop and the exit event, then ends the process.
  [[noreturn]] void run(RunEventHook on_run_event);

  struct Private;  // defined in the source

 private:
  friend class ShellBuilder;
  explicit AppShell(const app::AppContext& context) : m_context(context) {}
  void report(RunEvent event, const RunEventHook& callback);

  const app::AppContext& m_context;
  std::vector<ShellBuilder::Plugin> m_plugins;
  SetupHook m_setup;
  std::unique_ptr<ShellServices> m_services = std::make_unique<ShellServices>();
  std::unique_ptr<web::MainWindow> m_main;
  std::shared_ptr<Private> m_private;
};

// Unminimises, shows and focuses the window; main thread.
void present_window(GtkWindow* window);

}  // namespace wf::shell::desktop
