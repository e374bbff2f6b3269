#include "shell/ceremony_commands.hpp"

#include <array>

#include "shell/home_lifecycle.hpp"
#include "shell/join_pool.hpp"
#include "shell/pool_create.hpp"

namespace wf::shell {

namespace {

using enum CommandKind;

// Each handler reads its arguments whole before anything else, so a refused argument never
// takes the pool ceremony.
void app_pool_create_command(PageCall&& call) {
  auto args = args_of<PoolCreateArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  call.reply.answer(app_pool_create(*args));
}

void join_pool_command(PageCall&& call) {
  auto args = args_of<JoinPoolArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  call.reply.answer(join_pool(*args));
}

void home_lifecycle_prepare_command(PageCall&& call) {
  auto args = args_of<home_leave::PrepareArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  call.reply.ok(home_leave::prepare(args->action));
}

void home_lifecycle_run_command(PageCall&& call) {
  auto args = args_of<home_leave::RunArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  call.reply.answer(home_leave::run(*args));
}

constexpr auto table = std::to_array<CommandEntry>({
    {"app_pool_create", async, &app_pool_create_command},
    {"join_pool", async, &join_pool_command},
    {"home_lifecycle_prepare", async, &home_lifecycle_prepare_command},
    {"home_lifecycle_run", async, &home_lifecycle_run_command},
});

}  // namespace

CommandTable ceremony_commands() { return table; }

}  // namespace wf::shell
