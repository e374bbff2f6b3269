// The Vistrel window's command table.

#include <array>

#include "vistrel/commands.hpp"
#include "vistrel/vistrel_app.hpp"

namespace wf::vistrel {

namespace {

using enum CommandKind;

// No arguments; answers on the main thread with what opening gave (in this build always the
// refusal "vistrel_bundle_unavailable").
void vistrel_open(PageCall&& call) { call.reply.answer(open()); }

constexpr auto table = std::to_array<CommandEntry>({
    {"vistrel_open", sync, &vistrel_open},
});

}  // namespace

CommandTable vistrel_commands() { return table; }

}  // namespace wf::vistrel
