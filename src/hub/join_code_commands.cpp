/*
 * Answers the page with a newly minted join code; the lifetime's range is checked in
 * join_code_new, not here.
 */
#include "hub/join_code_commands.hpp"

#include "core/task_runtime.hpp"
#include "hub/join_code.hpp"

namespace wf::hub::handlers {

void hub_join_code_new(PageCall&& call, JoinCodeArgs&& args) {
  const std::uint32_t lifetime = args.expiresInSeconds;
  call.reply.answer(
      run_blocking("hub_join_code_new", [lifetime] { return join_code_new(lifetime); }));
}

}  // namespace wf::hub::handlers
