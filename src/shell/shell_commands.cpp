// The shell's command table: one entry per command. Handlers of a few lines stand here; larger
// ones live in the file of their group.

#include <array>

#include "core/command_args.hpp"
#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "shell/app_context_answer.hpp"
#include "shell/build_signature.hpp"
#include "shell/commands.hpp"
#include "shell/inline_commands.hpp"
#include "shell/stop/legal_commands.hpp"
#include "shell/stop/stop_commands.hpp"
#include "shell/tray/window_commands.hpp"
#include "shell/updates/autostart_commands.hpp"
#include "shell/updates/update_commands.hpp"

namespace wf::shell {

namespace {

using enum CommandKind;

// No arguments; runs as a task, and the first build signature reading uses one blocking
// worker. It never refuses: every source that fails reads as null or false.
void app_context(PageCall&& call) {
  auto build =
      build_signature_reading(BUILD_SIGNATURE, TaskRuntime::shared(), read_build_signature);
  call.reply.ok(app_context_answer(std::move(build)));
}

constexpr auto table = std::to_array<CommandEntry>({
    {"app_context", async, &app_context},
    {"control_update_check", sync, &handlers::control_update_check},
    {"control_update_stage", sync, &handlers::control_update_stage},
    {"control_update_apply", sync, &handlers::control_update_apply},
    {"control_update_restart", sync, &handlers::control_update_restart},
    {"control_update_rollback", sync, &handlers::control_update_rollback},
    {"control_package_update_stage", sync, &handlers::control_package_update_stage},
    {"control_app_update_install", sync, with_args<&handlers::control_app_update_install>},
    {"control_package_update_install", async, &handlers::control_package_update_install},
    {"app_autostart_set", async, with_args<&handlers::app_autostart_set>},
    {"app_close_notice_seen", sync, &handlers::app_close_notice_seen},
    {"app_window_state", async, &handlers::app_window_state},
    {"app_notifications_read", sync, &handlers::app_notifications_read},
    {"app_notifications_set", sync, with_args<&handlers::app_notifications_set>},
    {"control_shutdown", async, &handlers::control_shutdown},
    {"app_quit", async, with_args<&handlers::app_quit>},
    {"legal_status", async, &handlers::legal_status},
    {"legal_document", async, with_args<&handlers::legal_document>},
    {"legal_accept", async, with_args<&handlers::legal_accept>},
    {"legal_notice_seen", async, with_args<&handlers::legal_notice_seen>},
    {"control_account_link_code", async, &handlers::control_account_link_code},
    {"control_app_update_stage", sync, &handlers::control_app_update_stage},
    {"control_package_update_check", sync, &handlers::control_package_update_check},
    {"control_lan_bandwidth_test", sync, with_args<&handlers::control_lan_bandwidth_test>},
    {"control_mesh_bandwidth_test", sync, with_args<&handlers::control_mesh_bandwidth_test>},
    {"submit_run", async, with_args<&handlers::submit_run>},
});

}  // namespace

CommandTable shell_commands() { return table; }

}  // namespace wf::shell
