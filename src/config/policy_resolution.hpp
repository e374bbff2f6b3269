#pragma once
// Building the current policy target of this machine's daemon and of a membership's daemon,
// binding a daemon's status answer to a target before the page sees it. The policy write to a
// membership's daemon, which needs the control client, is agent/policy_dispatch.hpp.

#include <string>

#include "config/memberships_registry.hpp"
#include "config/policy_target.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::policy_target {

inline constexpr std::size_t membership_identity_limit = 65536;

// From this machine's setup target; membershipId and citizenship "home", joinedAt empty.
Result<Target> home_policy_target();

// From a registry entry and the pool id the caller supplies (the registry holds none).
Result<Target> membership_policy_target(const memberships::MembershipEntry& entry,
                                        std::string pool_id);

// The answer with policyTarget set to the bound target. A home target without a node takes
// the node the daemon names in policyIdentity.
Result<json::Value> bound_policy_status(const Target& target, json::Value answer);

}  // namespace wf::policy_target
