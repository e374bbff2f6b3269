#pragma once
// The policy target: which daemon and which identity a contribution-policy change, a door
// action or a disk benchmark is meant for. One exists for this machine's own daemon ("home")
// and one for each membership. The page sends back the target it was shown; the handler
// rebuilds the current one, compares (verify), sends the expected identity to the daemon and
// accepts only an answer that confirms it (verify_receipt).

#include <string>

#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::policy_target {

inline constexpr std::string_view changed_text =
    "Policy target changed or unavailable; refresh before applying";
inline constexpr std::string_view receipt_text = "Policy target receipt was refused or unconfirmed";
inline constexpr std::string_view home_word = "home";

struct Target {
  std::string nodeId;
  std::string poolId;
  std::string hubUrl;
  std::string socketPath;
  std::string statePath;
  std::string stateFingerprint;
  std::string membershipId;
  std::string citizenship;
  std::string joinedAt;

  static constexpr auto fields = rec::table<Target>(
      "Target", rec::field("nodeId", &Target::nodeId), rec::field("poolId", &Target::poolId),
      rec::field("hubUrl", &Target::hubUrl), rec::field("socketPath", &Target::socketPath),
      rec::field("statePath", &Target::statePath),
      rec::field("stateFingerprint", &Target::stateFingerprint),
      rec::field("membershipId", &Target::membershipId),
      rec::field("citizenship", &Target::citizenship), rec::field("joinedAt", &Target::joinedAt));

  // Both membershipId and citizenship are exactly "home".
  bool is_home() const;
  // {hubUrl, nodeId, poolId}: what the daemon is asked to hold (expectedIdentity) and names
  // back (policyIdentity).
  json::Value identity() const;

  // The page's target against the one rebuilt now. A rebuilt home target that does not know
  // its node yet takes the node the page's target carries.
  static Status verify(const Target& expected, const Target& current);
  // The daemon's answer confirms the target: status "ok" and policyIdentity equal to the
  // target's identity. A target without a node is never confirmed.
  static Status verify_receipt(const Target& target, const json::Value& answer);
};

json::Value serialize_policy_target(const Target& target);
Result<Target> read_policy_target_value(const json::Value& value);
Result<Target> deserialize_policy_target(json::Value value);
Target copy_policy_target(const Target& target);
bool policy_targets_equal(const Target& a, const Target& b);

}  // namespace wf::policy_target
