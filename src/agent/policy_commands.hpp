#pragma once
// Page-command handlers of the contribution policy: the machine and membership policy writes
// (answered on the main thread) and the depth doors (begin and disable run as tasks, cancel
// answers at once).

#include <cstdint>
#include <optional>
#include <string>

#include "agent/policy_body.hpp"
#include "config/policy_target.hpp"
#include "config/setup_target.hpp"
#include "core/page_call.hpp"

namespace wf::agent::handlers {

// Read in this order, so that the argument error names the first argument that fails.
struct PolicyWriteArgs {
  PolicyToggle policy;
  std::optional<setup_target::Target> expectedTarget;
  std::optional<json::Value> expectedReading;
  static constexpr auto fields = rec::table<PolicyWriteArgs>(
      "PolicyWriteArgs", rec::field("policy", &PolicyWriteArgs::policy),
      rec::field("expectedTarget", &PolicyWriteArgs::expectedTarget),
      rec::field("expectedReading", &PolicyWriteArgs::expectedReading));
};

struct MembershipPolicyWriteArgs {
  std::string id;
  json::Value policy;
  static constexpr auto fields = rec::table<MembershipPolicyWriteArgs>(
      "MembershipPolicyWriteArgs", rec::field("id", &MembershipPolicyWriteArgs::id),
      rec::field("policy", &MembershipPolicyWriteArgs::policy));
};

struct DoorBeginArgs {
  std::string target;
  policy_target::Target expectedTarget;
  static constexpr auto fields =
      rec::table<DoorBeginArgs>("DoorBeginArgs", rec::field("target", &DoorBeginArgs::target),
                                rec::field("expectedTarget", &DoorBeginArgs::expectedTarget));
};

struct DoorEpochArgs {
  std::uint64_t epoch = 0;
  static constexpr auto fields =
      rec::table<DoorEpochArgs>("DoorEpochArgs", rec::field("epoch", &DoorEpochArgs::epoch));
};

void control_policy_write(PageCall&& call, PolicyWriteArgs&& args);
void control_policy_write_membership(PageCall&& call, MembershipPolicyWriteArgs&& args);

void control_door_begin(PageCall&& call, DoorBeginArgs&& args);
void control_door_disable(PageCall&& call, DoorEpochArgs&& args);
void control_door_cancel(PageCall&& call, DoorEpochArgs&& args);

}  // namespace wf::agent::handlers
