#pragma once
// Building the current policy target of this machine's daemon and of a membership's daemon,
// binding a daemon's status answer to a target before the page sees it, and the policy write
// to a membership's daemon with its target checks.

#include <string>

#include "config/policy_target.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "memberships/registry.hpp"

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

// The policy write to a membership's daemon: checks the page's target against the rebuilt
// one, sends "policy-write" with the policy and accepts only a confirming answer.
Result<json::Value> dispatch(const Target& expected, std::string_view membership_id,
                             std::string pool_id, json::Value policy);

}  // namespace wf::policy_target
