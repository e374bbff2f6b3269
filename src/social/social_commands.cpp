// The social area's command table.

#include <array>

#include "social/command_handlers.hpp"
#include "social/commands.hpp"

namespace wf::social {

namespace {

using enum CommandKind;

// Each row ties a command name to its kind and handler, and the name repeats the handler's own.
// The kind has to suit the handler: collections_teach waits up to 30 s through run_blocking and is
// async, app_knowledge_set waits 5 s in place and is sync. Naming CommandEntry lets the braced
// rows convert while the array's length follows from the list, so a new command needs only its row
// and a declared handler.
constexpr auto table = std::to_array<CommandEntry>({
    {"bots_list", async, &handlers::bots_list},
    {"bot_create", async, &handlers::bot_create},
    {"bot_update", async, &handlers::bot_update},
    {"bot_revoke", async, &handlers::bot_revoke},
    {"messages_threads", async, &handlers::messages_threads},
    {"messages_read", sync, &handlers::messages_read},
    {"messages_mark_read", sync, &handlers::messages_mark_read},
    {"messages_send", sync, &handlers::messages_send},
    {"messages_courier_read", async, &handlers::messages_courier_read},
    {"messages_courier_write", async, &handlers::messages_courier_write},
    {"telegram_consent_accept", sync, &handlers::telegram_consent_accept},
    {"bridge_telegram_connect", async, &handlers::bridge_telegram_connect},
    {"bridge_telegram_pair_code", sync, &handlers::bridge_telegram_pair_code},
    {"bridge_telegram_unpair", sync, &handlers::bridge_telegram_unpair},
    {"bridge_telegram_disconnect", sync, &handlers::bridge_telegram_disconnect},
    {"collections_list", async, &handlers::collections_list},
    {"collections_teach", async, &handlers::collections_teach},
    {"collections_forget", async, &handlers::collections_forget},
    {"teach_consent_accept", sync, &handlers::teach_consent_accept},
    {"app_knowledge_set", sync, &handlers::app_knowledge_set},
    {"social_open", async, &handlers::social_open},
});

}  // namespace

// The table has static storage, so it outlives whatever the caller does with the result.
CommandTable social_commands() { return table; }

}  // namespace wf::social
