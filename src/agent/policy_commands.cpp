/*
 * Hands the page's decoded policy and door arguments to the agent functions and answers each call
 * with their result, success or refusal alike. Policy writes and the door cancel run directly,
 * while door begin and disable go through run_blocking. No result is inspected here.
 */
#include "agent/policy_commands.hpp"

#include <utility>

#include "agent/depth_door.hpp"
#include "agent/policy_write.hpp"
#include "core/page_call.hpp"
#include "core/task_runtime.hpp"

namespace wf::agent::handlers {

void control_policy_write(PageCall&& call, PolicyWriteArgs&& args) {
  call.reply.answer(agent::control_policy_write(
      std::move(args.policy), std::move(args.expectedTarget), std::move(args.expectedReading)));
}

void control_policy_write_membership(PageCall&& call, MembershipPolicyWriteArgs&& args) {
  call.reply.answer(agent::control_policy_write_membership(args.id, args.policy));
}

void control_door_begin(PageCall&& call, DoorBeginArgs&& args) {
  // The closure borrows args by reference, so it must finish before this handler returns.
  call.reply.answer(run_blocking("control_door_begin", [&] {
    return agent::control_door_begin(args.target, std::move(args.expectedTarget));
  }));
}

void control_door_disable(PageCall&& call, DoorEpochArgs&& args) {
  call.reply.answer(run_blocking("control_door_disable",
                                 [&] { return agent::control_door_disable(args.epoch); }));
}

void control_door_cancel(PageCall&& call, DoorEpochArgs&& args) {
  call.reply.answer(agent::control_door_cancel(args.epoch));
}

}  // namespace wf::agent::handlers
