#pragma once
// The disk speed probe. Without a target it goes to the configured socket and its answer is
// handed back unjudged. With the policy target the page holds (the recommended setup), it
// goes only to that target's daemon, only while the target is still this machine's current
// home target, and its answer counts only when the daemon confirms the target's identity.
// (The host bandwidth probe and the LAN view are plain verbs, see plain_asks.hpp.)

#include <optional>

#include "agent/daemon_link.hpp"
#include "agent/target_sources.hpp"
#include "config/policy_target.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::agent {

inline constexpr std::string_view node_unobserved_text =
    "Policy daemon node must be observed before writing";

Result<json::Value> control_disk_benchmark(const std::optional<policy_target::Target>& target,
                                           const DaemonLink& link = DaemonLink::live(),
                                           const TargetSources& targets = TargetSources::live());

}  // namespace wf::agent
