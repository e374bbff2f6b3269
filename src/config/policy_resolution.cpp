/*
 * Builds a policy target from the setup target or from a registry entry, and ties a daemon's
 * status answer to such a target. The answer is checked against the target first, and only then is
 * the target written into it.
 */
#include "config/policy_resolution.hpp"

#include "config/setup_target.hpp"
#include "config/state_fingerprint.hpp"

namespace wf::policy_target {

Result<Target> home_policy_target() {
  auto setup = setup_target::home_setup_target();
  if (!setup) return fail(std::move(setup.error()));
  Target target;
  target.nodeId = std::move(setup->nodeId);
  target.poolId = std::move(setup->poolId);
  target.hubUrl = std::move(setup->hubUrl);
  target.socketPath = std::move(setup->socketPath);
  target.statePath = std::move(setup->statePath);
  target.stateFingerprint = std::move(setup->stateFingerprint);
  target.membershipId = std::string(home_word);
  target.citizenship = std::string(home_word);
  return target;
}

Result<Target> membership_policy_target(const memberships::MembershipEntry& entry,
                                        std::string pool_id) {
  // One separator between the root and the file name, whether or not the root ends in one.
  const std::string state_path =
      (std::filesystem::path(entry.stateRoot) / "identity.json").string();
  // Checked before the file is read, so an entry without a node fails whatever its state directory
  // holds.
  if (!entry.joinedNodeId) return fail("Policy member node unavailable");
  auto bytes = config::read_small_file(state_path, membership_identity_limit);
  if (!bytes) return fail("Policy identity state unavailable");
  Target target;
  target.nodeId = *entry.joinedNodeId;
  target.poolId = std::move(pool_id);
  target.hubUrl = entry.hubUrl;
  target.socketPath = entry.socketPath;
  target.statePath = state_path;
  // Hashes the raw bytes, so even a change of whitespace in identity.json gives another
  // fingerprint.
  target.stateFingerprint = config::sha256_hex(*bytes);
  target.membershipId = entry.id;
  target.citizenship = entry.citizenship;
  target.joinedAt = entry.joinedAt;
  return target;
}

Result<json::Value> bound_policy_status(const Target& target, json::Value answer) {
  // The node may be filled in below; working on a copy keeps that out of the caller's target.
  Target copy = copy_policy_target(target);
  // Only a home target may borrow its node from the answer; a membership target keeps the one from
  // its registry entry.
  if (copy.is_home() && copy.nodeId.empty()) {
    const json::Value* node = nullptr;
    if (answer.is_object()) {
      auto identity = answer.find("policyIdentity");
      if (identity != answer.end() && identity->is_object()) {
        auto it = identity->find("nodeId");
        if (it != identity->end() && it->is_string() &&
            !it->get_ref<const std::string&>().empty()) {
          node = &*it;
        }
      }
    }
    if (node == nullptr) return fail("Policy daemon node unavailable");
    copy.nodeId = node->get<std::string>();
  }
  // Runs after the node is filled in, so the check sees the same target that is then serialized
  // into the answer.
  if (auto ok = Target::verify_receipt(copy, answer); !ok) return fail(std::move(ok.error()));
  answer["policyTarget"] = serialize_policy_target(copy);
  return answer;
}

}  // namespace wf::policy_target
