// The grants area's command table: one entry per command, its handler in the file of its
// group (crews_commands.cpp, tool_commands.cpp, site_key_commands.cpp,
// screen_approval_commands.cpp).

#include <array>

#include "grants/commands.hpp"
#include "grants/handlers.hpp"

namespace wf::grants {

namespace {

using enum CommandKind;

// Each row pairs the name of a command with its kind and the address of its handler. The handlers
// share one signature, so the compiler would accept a row that names the wrong one; check the pair
// by eye when adding or moving a row. The kind follows the grouping in handlers.hpp: crews and
// screen rows are async, tool rows sync, and site-key rows sync except site_keys_list, which the
// page reads on a timer. std::to_array takes the length from the rows, so there is no count to
// keep in step.
constexpr auto table = std::to_array<CommandEntry>({
    {"crews_connections_list", async, &handlers::crews_connections_list},
    {"crews_connection_add", async, &handlers::crews_connection_add},
    {"crews_connection_test", async, &handlers::crews_connection_test},
    {"crews_connection_revoke", async, &handlers::crews_connection_revoke},
    {"crews_window_anchor", async, &handlers::crews_window_anchor},
    {"crews_instances_list", async, &handlers::crews_instances_list},
    {"crews_instance_create", async, &handlers::crews_instance_create},
    {"crews_instance_remove", async, &handlers::crews_instance_remove},
    {"crews_ceiling_card", async, &handlers::crews_ceiling_card},
    {"crews_ceiling_set", async, &handlers::crews_ceiling_set},
    {"tools_card", sync, &handlers::tools_card},
    {"tool_consent_accept", sync, &handlers::tool_consent_accept},
    {"tools_grant", sync, &handlers::tools_grant},
    {"tools_revoke", sync, &handlers::tools_revoke},
    {"tools_kill", sync, &handlers::tools_kill},
    {"tools_set_label", sync, &handlers::tools_set_label},
    {"site_keys_list", async, &handlers::site_keys_list},
    {"site_keys_card", sync, &handlers::site_keys_card},
    {"site_key_mint", sync, &handlers::site_key_mint},
    {"site_key_consent_accept", sync, &handlers::site_key_consent_accept},
    {"site_key_revoke", sync, &handlers::site_key_revoke},
    {"screen_approval_available", async, &handlers::screen_approval_available},
    {"screen_approval_list", async, &handlers::screen_approval_list},
    {"screen_approval_prepare", async, &handlers::screen_approval_prepare},
    {"screen_approval_prepare_revoke", async, &handlers::screen_approval_prepare_revoke},
    {"screen_approval_cancel", async, &handlers::screen_approval_cancel},
    {"screen_approval_confirm", async, &handlers::screen_approval_confirm},
    {"screen_join_offer", async, &handlers::screen_join_offer},
});

}  // namespace

// Hands the rows out as the CommandTable type. The array is a namespace-scope constant with static
// storage, so its rows and the handler addresses in them stay valid for the whole run.
CommandTable grants_commands() { return table; }

}  // namespace wf::grants
