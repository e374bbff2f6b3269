#pragma once
// Writing a contribution policy to a daemon: this machine's own (control_policy_write) and a
// membership's (control_policy_write_membership).
//
// The page always sends the whole policy it last read with one thing changed, together with
// the policy target it was shown. Nothing is sent unless that target is still the current
// one, and only an answer that names the expected identity is accepted.
//
// The machine write comes in two kinds. The plain write (the contribute toggle, a single
// consent, the ceilings editor) is compared with the policy target only. The guarded write
// (the setup flows) also carries the setup target and the reading the page's choices were made
// on; it runs as a pool ceremony, asks the daemon for its status first and sends nothing
// unless the daemon still reports exactly that reading.

#include <optional>
#include <string>
#include <string_view>

#include "agent/daemon_link.hpp"
#include "agent/policy_body.hpp"
#include "config/setup_target.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::agent {

inline constexpr std::string_view node_unobserved_text =
    "Policy daemon node must be observed before writing";
inline constexpr std::string_view destinations_disagree_text =
    "Setup and policy destinations disagree; refresh before applying";
inline constexpr std::string_view reading_required_text =
    "Refresh this machine's settings before applying";
inline constexpr std::string_view policy_changed_text =
    "This machine's policy changed or is unreadable; refresh before applying";
inline constexpr std::string_view policy_target_required_text = "Policy target required";
inline constexpr std::string_view guest_policy_prefix =
    "a guest membership's policy names only what a guest may say: ";
inline constexpr std::string_view membership_policy_prefix =
    "a membership's policy names the rails, the update word, and the ceilings: ";

// The reading a guarded write compares: {nodeId, policyStatus, policy} of a status answer,
// JSON null for a member the answer lacks.
json::Value status_reading(const json::Value& status);

// The daemon's confirmed answer with policyTarget set to the page's policy target. A setup
// target makes the write guarded; the reading is looked at only then.
Result<json::Value> control_policy_write(PolicyToggle toggle,
                                         std::optional<setup_target::Target> expected_setup,
                                         std::optional<json::Value> expected_reading,
                                         const DaemonLink& link = DaemonLink::live());

// The membership's daemon's confirmed answer with policyTarget set. What the policy may name
// depends on the membership's citizenship: a guest's, or the rails, words and ceilings.
Result<json::Value> control_policy_write_membership(std::string_view id,
                                                    const json::Value& policy);

}  // namespace wf::agent
