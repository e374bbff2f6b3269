/*
 * Compares a target shown earlier with one built now, then matches the daemon's answer to the same
 * identity. Target::verify rests on policy_targets_equal and adds its own demands on filled
 * fields, while Target::verify_receipt rests on identity(). Conversion to and from JSON runs
 * through the field table of Target.
 */
#include "config/policy_target.hpp"

namespace wf::policy_target {

bool Target::is_home() const { return membershipId == home_word && citizenship == home_word; }

json::Value Target::identity() const {
  return json::Value{{"hubUrl", hubUrl}, {"nodeId", nodeId}, {"poolId", poolId}};
}

Status Target::verify(const Target& expected, const Target& current) {
  Target copy = copy_policy_target(current);
  // Only an empty node is filled in, and only on the copy: expected "n1" passes against a home
  // target with "" but fails against one with "n2".
  if (copy.nodeId.empty() && copy.is_home()) copy.nodeId = expected.nodeId;
  // Equality alone would let two blank targets pass, so the expected one must also be filled. With
  // nodeId set, membershipId, citizenship and joinedAt may be empty.
  const bool passes =
      policy_targets_equal(expected, copy) && (!expected.nodeId.empty() || expected.is_home()) &&
      !expected.poolId.empty() && !expected.hubUrl.empty() && !expected.socketPath.empty() &&
      !expected.statePath.empty() && !expected.stateFingerprint.empty();
  if (passes) return {};
  return fail(std::string(changed_text));
}

Status Target::verify_receipt(const Target& target, const json::Value& answer) {
  if (!target.nodeId.empty() && answer.is_object()) {
    auto status = answer.find("status");
    auto identity = answer.find("policyIdentity");
    // Compared as JSON values: exactly the three keys, each the same string.
    if (status != answer.end() && status->is_string() && *status == "ok" &&
        identity != answer.end() && *identity == target.identity()) {
      return {};
    }
  }
  return fail(std::string(receipt_text));
}

json::Value serialize_policy_target(const Target& target) { return rec::encode_sorted(target); }

Result<Target> read_policy_target_value(const json::Value& value) {
  return rec::decode<Target>(value);
}

Result<Target> deserialize_policy_target(json::Value value) { return rec::decode<Target>(value); }

Target copy_policy_target(const Target& target) { return target; }

bool policy_targets_equal(const Target& a, const Target& b) {
  return a.nodeId == b.nodeId && a.poolId == b.poolId && a.hubUrl == b.hubUrl &&
         a.socketPath == b.socketPath && a.statePath == b.statePath &&
         a.stateFingerprint == b.stateFingerprint && a.membershipId == b.membershipId &&
         a.citizenship == b.citizenship && a.joinedAt == b.joinedAt;
}

}  // namespace wf::policy_target
