#pragma once
// The policy write to a membership's daemon: the page's target is checked against the one
// rebuilt from the registry before anything is sent, and only a confirming answer counts.

#include <string>
#include <string_view>

#include "config/policy_resolution.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::policy_target {

// The policy write to a membership's daemon: checks the page's target against the rebuilt
// one, sends "policy-write" with the policy and accepts only a confirming answer.
Result<json::Value> dispatch(const Target& expected, std::string_view membership_id,
                             std::string pool_id, json::Value policy);

}  // namespace wf::policy_target
