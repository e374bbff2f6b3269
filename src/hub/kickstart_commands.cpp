/*
 * Runs the kickstart on the application's one flag and answers with its Result.
 */
#include "hub/kickstart_commands.hpp"

#include "core/page_call.hpp"
#include "hub/kickstart.hpp"

namespace wf::hub::handlers {

void hub_kickstart(PageCall&& call) {
  call.reply.answer(hub::hub_kickstart(kickstart_in_flight()));
}

}  // namespace wf::hub::handlers
