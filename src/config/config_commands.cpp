#include <array>

#include "config/commands.hpp"
#include "config/identity_snapshot.hpp"
#include "core/page_call.hpp"

namespace wf::config {
namespace {

// Takes no arguments and writes nothing; answers on the main thread.
void app_identity(PageCall&& call) { call.reply.answer(identity_snapshot()); }

constexpr std::array table{
    CommandEntry{"app_identity", CommandKind::sync, &app_identity},
};

}  // namespace

CommandTable config_commands() { return table; }

}  // namespace wf::config
