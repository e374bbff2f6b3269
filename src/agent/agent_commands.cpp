// The agent area's command table: one entry per command, its handler in the file of its
// group. All of them answer on the main thread unless marked async; whatever can wait long
// (a child program, a daemon request allowed more than 5 s, a large file) is async, and so is
// every daemon read the page makes on a timer (the statuses, the readiness, the LAN status),
// so that a daemon that accepts and never answers cannot hold the window up again and again.

#include <array>

#include "agent/commands.hpp"
#include "core/command_args.hpp"
#include "agent/seal_commands.hpp"
#include "agent/status_commands.hpp"
#include "agent/benchmark_commands.hpp"
#include "agent/app_approval_commands.hpp"
#include "agent/policy_commands.hpp"

namespace wf::agent {

namespace {

using enum CommandKind;

constexpr auto table = std::to_array<CommandEntry>({
    {"control_seal_get", sync, with_args<&handlers::control_seal_get>},
    {"control_seal_put", async, with_args<&handlers::control_seal_put>},
    {"control_sealed_pins_forget", sync, with_args<&handlers::control_sealed_pins_forget>},
    {"control_sealed_webdav_status", sync, &handlers::control_sealed_webdav_status},
    {"control_sealed_webdav_enable", sync, with_args<&handlers::control_sealed_webdav_enable>},
    {"control_sealed_webdav_credential", sync,
     with_args<&handlers::control_sealed_webdav_credential>},
    {"control_seal_keyring_request", sync, &handlers::control_seal_keyring_request},
    {"control_seal_keyring_approve", sync, with_args<&handlers::control_seal_keyring_approve>},
    {"seal_keyring_init", async, &handlers::seal_keyring_init},
    {"seal_keyring_recover", async, with_args<&handlers::seal_keyring_recover>},
    {"control_status", async, &handlers::control_status},
    {"control_status_membership", async, with_args<&handlers::control_status_membership>},
    {"control_engine_models_preview", async, &handlers::control_engine_models_preview},
    {"readiness_read", async, &handlers::readiness_read},
    {"control_account_status", sync, &handlers::control_account_status},
    {"control_account_recovery_code", sync, &handlers::control_account_recovery_code},
    {"control_diagnostics_show", sync, &handlers::control_diagnostics_show},
    {"control_diagnostics_send", async, with_args<&handlers::control_diagnostics_send>},
    {"control_diagnostics_discard", sync, &handlers::control_diagnostics_discard},
    {"control_hardware_scan", async, &handlers::control_hardware_scan},
    {"control_advertise", sync, &handlers::control_advertise},
    {"control_consume_pool", async, &handlers::control_consume_pool},
    {"agents_doors", sync, &handlers::agents_doors},
    {"control_disk_benchmark", sync, with_args<&handlers::control_disk_benchmark>},
    {"control_host_bandwidth_benchmark", sync, &handlers::control_host_bandwidth_benchmark},
    {"control_lan_status", async, &handlers::control_lan_status},
    {"control_app_approve", sync, with_args<&handlers::control_app_approve>},
    {"control_app_deny", sync, with_args<&handlers::control_app_deny>},
    {"control_app_revoke", sync, with_args<&handlers::control_app_revoke>},
    {"control_app_forget", sync, with_args<&handlers::control_app_forget>},
    {"control_app_url", sync, &handlers::control_app_url},
    {"control_policy_write", sync, with_args<&handlers::control_policy_write>},
    {"control_policy_write_membership", sync,
     with_args<&handlers::control_policy_write_membership>},
    {"control_door_begin", async, with_args<&handlers::control_door_begin>},
    {"control_door_disable", async, with_args<&handlers::control_door_disable>},
    {"control_door_cancel", sync, with_args<&handlers::control_door_cancel>},
});

}  // namespace

CommandTable agent_commands() { return table; }

}  // namespace wf::agent
