/*
 * Binds four command names to handlers that pass the parsed arguments to the function doing the
 * work and hand its outcome to the call's reply. The handlers hold no state and make no checks of
 * their own.
 */
#include "shell/ceremony_commands.hpp"

#include <array>

#include "core/command_args.hpp"
#include "shell/home_lifecycle.hpp"
#include "shell/join_pool.hpp"
#include "shell/pool_create.hpp"

namespace wf::shell {

namespace {

using enum CommandKind;

// Each handler is given its arguments read whole, so a refused argument never takes the pool
// ceremony.
void app_pool_create_command(PageCall&& call, PoolCreateArgs&& args) {
  call.reply.answer(app_pool_create(args));
}

void join_pool_command(PageCall&& call, JoinPoolArgs&& args) {
  call.reply.answer(join_pool(args));
}

void home_lifecycle_prepare_command(PageCall&& call, home_leave::PrepareArgs&& args) {
  // prepare returns a plain object and has no error to report, so it goes out through ok; run
  // returns a Result and needs answer.
  call.reply.ok(home_leave::prepare(args.action));
}

void home_lifecycle_run_command(PageCall&& call, home_leave::RunArgs&& args) {
  call.reply.answer(home_leave::run(args));
}

// The handlers are local to this file, so a page reaches them only through an entry here.
constexpr auto table = std::to_array<CommandEntry>({
    {"app_pool_create", async, with_args<&app_pool_create_command>},
    {"join_pool", async, with_args<&join_pool_command>},
    {"home_lifecycle_prepare", async, with_args<&home_lifecycle_prepare_command>},
    {"home_lifecycle_run", async, with_args<&home_lifecycle_run_command>},
});

}  // namespace

CommandTable ceremony_commands() { return table; }

}  // namespace wf::shell
