#include "desktop/app_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "core/failure_log.hpp"
#include "core/main_loop_reply.hpp"
#include "core/page_call.hpp"
#include "shell/startup/start_up.hpp"

namespace wf::shell::desktop {

// What other threads write: the status the process ends with.
struct AppShell::Private {
  std::atomic<int> exit_status{0};
};

namespace {

// A command name as it may be logged: printable ASCII only, at most 64 bytes. Names come from
// the page and are never trusted to be well formed.
std::string printable_name(std::string_view name) {
  std::string out;
  for (char c : name.substr(0, 64)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

// Logs the call and hands it the shell's services.
web::CallHandler traced(web::CallHandler handler, AppServices& services) {
  return [handler = std::move(handler), &services](PageCall&& call) {
    g_log(log_domain, G_LOG_LEVEL_DEBUG, "page call %s", printable_name(call.name).c_str());
    call.services = &services;
    handler(std::move(call));
  };
}

gboolean quit_on_signal_cb(gpointer data) {
  auto* shell = static_cast<AppShell*>(data);
  shell->exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void present_window(GtkWindow* window) {
  if (window == nullptr) return;
  gtk_window_deiconify(window);
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
}

ShellBuilder& ShellBuilder::plugin(std::string name, RunEventHook hook) {
  m_plugins.push_back({std::move(name), std::move(hook)});
  return *this;
}

ShellBuilder& ShellBuilder::setup(SetupHook hook) {
  m_setup = std::move(hook);
  return *this;
}

ShellBuilder& ShellBuilder::on_close_request(CloseHandler handler) {
  m_close = std::move(handler);
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(web::CallHandler handler) {
  m_handler = std::move(handler);
  return *this;
}

Result<std::unique_ptr<AppShell>> ShellBuilder::build(const app::AppContext& context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("GTK could not be started (is a display available?)");
  }
  std::unique_ptr<AppShell> shell(new AppShell(context));
  shell->m_private = std::make_shared<AppShell::Private>();
  shell->m_plugins = std::move(m_plugins);
  shell->m_setup = std::move(m_setup);

  web::CallHandler handler = m_handler;
  if (!handler) {
    handler = [](PageCall&& call) { call.reply.error("Command " + call.name + " not found"); };
  }
  shell->m_main = std::make_unique<web::MainWindow>(
      web::create_main_window(context, traced(std::move(handler), *shell->m_services)));
  if (!*shell->m_main) return fail("the main window could not be created");
  if (m_close) {
    shell->m_main->set_close_request_handler(
        [close = std::move(m_close), raw = shell.get()] { close(*raw); });
  }

  // The services the layers below use. Each carries its work to the main loop itself, as the
  // services may be called from any thread and must never wait for the loop.
  AppShell* raw = shell.get();
  ShellServices& services = *shell->m_services;
  services.set_page_assets(&context.assets);
  services.set_app_exit([raw](int status) { raw->exit(status); });
  services.set_emit_event([emitter = shell->m_main->emitter()](std::string_view event,
                                                             const json::Value& payload) {
    emitter.emit(std::string(event), payload);
  });
  services.set_open_main_window([raw] {
    post_to_context(nullptr, [raw] { present_window(raw->main_window().window()); });
  });

  // A termination signal ends the application as Quit would, so the exit event still runs
  // and the second-launch socket is removed.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal_number, &quit_on_signal_cb, raw);
  }
  return shell;
}

AppShell::~AppShell() = default;

void AppShell::exit(int status) {
  m_private->exit_status.store(status);
  post_to_context(nullptr, [] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void AppShell::report(RunEvent event, const RunEventHook& callback) {
  for (const auto& plugin : m_plugins) {
    if (plugin.hook) plugin.hook(*this, event);
  }
  if (callback) callback(*this, event);
}

void AppShell::run(RunEventHook on_run_event) {
  if (m_setup) {
    Status set_up = m_setup(*this);
    if (!set_up) {
      start_up::print_error_line(std::string(start_up::shell_failure_prefix) + set_up.error());
      std::fflush(nullptr);
      ::_exit(start_up::failed_start_status);
    }
  }

  // The ready event comes from the loop's first turn, so it is reported exactly once, after
  // the loop has started.
  struct Ready {
    AppShell* shell;
    RunEventHook* callback;
  };
  Ready ready{this, &on_run_event};
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Ready*>(data);
        try {
          r->shell->report(RunEvent::ready, *r->callback);
        } catch (...) {
          log_swallowed("app shell: the ready hooks");
          // No exception may cross into GLib.
        }
        return G_SOURCE_REMOVE;
      },
      &ready, nullptr);

  gtk_main();

  try {
    report(RunEvent::exit, on_run_event);
  } catch (...) {
    log_swallowed("app shell: the exit hooks");
    // The process ends whatever the exit hooks did.
  }
  // The process ends here without running static destructors: worker threads of the task
  // runtime may still be inside a command, and tearing their state down under them helps
  // nobody. The web engine's helper processes end when their connection to us closes.
  std::fflush(nullptr);
  ::_exit(m_private->exit_status.load());
}

}  // namespace wf::shell::desktop
