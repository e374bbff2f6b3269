// The Vistrel command table: the window's commands, the connected-app commands and the pool
// snapshots.

#include <array>

#include "core/page_call.hpp"
#include "vistrel/app_client.hpp"
#include "vistrel/commands.hpp"
#include "vistrel/pool_snapshots.hpp"
#include "vistrel/vistrel_app.hpp"

namespace wf::vistrel {

namespace {

using enum CommandKind;

// No arguments; answers on the main thread with what opening gave (in this build always the
// refusal "vistrel_bundle_unavailable"). The page files come from the shell; a process that
// carries none (the invoke tool) looks in an empty table.
void vistrel_open(PageCall&& call) {
  const assets::AssetTable* carried = call.services->page_assets();
  call.reply.answer(open(carried != nullptr ? *carried : assets::AssetTable{}));
}

// No window plays anything in this build.
void vistrel_playback(PageCall&& call) { call.reply.ok(json::Value{{"status", "unavailable"}}); }

// The connection commands answer the client's view; a client that could not be made answers
// its making error every time. An operation gives a built value or a record.
template <auto operation>
void with_client(PageCall&& call) {
  auto client = vistrel_app_client();
  if (!client) return call.reply.error(client.error());
  call.reply.answer(((*client)->*operation)());
}

void vistrel_pools_begin(PageCall&& call) {
  auto epoch = pools_begin();
  if (!epoch) return call.reply.error(std::move(epoch.error()));
  call.reply.ok(*epoch);
}

void vistrel_pools_publish(PageCall&& call) {
  auto snapshot = arg<json::Value>(call, "snapshot");
  if (!snapshot) return call.reply.error(std::move(snapshot.error()));
  auto published = pools_publish(*snapshot);
  if (!published) return call.reply.error(std::move(published.error()));
  call.reply.ok(*published);
}

constexpr auto table = std::to_array<CommandEntry>({
    {"vistrel_open", sync, &vistrel_open},
    {"vistrel_playback", async, &vistrel_playback},
    {"vistrel_app_request", async, &with_client<&VistrelAppClient::request>},
    {"vistrel_app_poll", async, &with_client<&VistrelAppClient::poll>},
    {"vistrel_app_disconnect", async, &with_client<&VistrelAppClient::disconnect>},
    {"vistrel_capabilities", async, &with_client<&VistrelAppClient::authorized_capabilities>},
    {"vistrel_pools_begin", async, &vistrel_pools_begin},
    {"vistrel_pools_publish", async, &vistrel_pools_publish},
});

}  // namespace

CommandTable vistrel_commands() { return table; }

}  // namespace wf::vistrel
