// The Vistrel window's command table.

#include <array>

#include "core/page_call.hpp"
#include "vistrel/commands.hpp"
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

constexpr auto table = std::to_array<CommandEntry>({
    {"vistrel_open", sync, &vistrel_open},
});

}  // namespace

CommandTable vistrel_commands() { return table; }

}  // namespace wf::vistrel
