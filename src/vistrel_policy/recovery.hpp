#pragma once
// The all-off recovery: the way out of a policy record that cannot be trusted. A preview
// names the observed damage, the digest of the bytes observed and a one-time review id in a
// recovery card; a commit derives the card again from what the page sends back, inspects the
// store again under the exclusive lock, and writes a complete all-off record only when the
// store is still in the reviewed state. Nothing is kept between preview and commit.

#include <string>

#include "file_store.hpp"
#include "policy_card.hpp"

namespace wf::vistrel_policy {

enum class RecoveryDamage { initializedPolicyMissing, invalidPrivateRecord };

struct RecoveryObservation {
  RecoveryDamage damage = RecoveryDamage::initializedPolicyMissing;
  std::string file_sha256;  // "missing" or "sha256:" and 64 digits
  bool operator==(const RecoveryObservation&) const = default;
};

struct RecoveryPreview {
  RecoveryObservation observation;
  Uuid review_id{};
  PolicyInput replacement;
  PolicyCard card;
};

inline constexpr std::string_view recovery_schema = "zelph.vistrel-policy-recovery/1";
inline constexpr std::string_view recovery_card_schema = "zelph.vistrel-policy-recovery-card/1";

std::string_view damage_name(RecoveryDamage damage);

PolicyCard render_recovery_card(const RecoveryObservation& observation, const Uuid& review_id,
                                const PolicyInput& choices);

// The open lock file of an existing store and its checked directory.
PolicyResult<CommitLock> open_recovery_lock(const FileStore& store);
PolicyStatus validate_recovery_lock(const CommitLock& lock);
PolicyResult<RecoveryObservation> inspect_recovery_state(const StoreDirectory& dir);
PolicyResult<Uuid> mint_recovery_uuid();

// Whether a top-level `schemaVersion` string names a schema other than the two known ones;
// never fails.
bool foreign_schema(std::string_view bytes);

PolicyResult<RecoveryPreview> preview_recovery(const FileStore& store);
PolicyResult<PolicyView> commit_recovery(const FileStore& store, const RecoveryObservation& expected,
                                         const Uuid& review_id, const std::string& card_sha256,
                                         bool acknowledged);
PolicyResult<RecoveryPreview> preview_recovery();
PolicyResult<PolicyView> commit_recovery(const RecoveryObservation& expected, const Uuid& review_id,
                                         const std::string& card_sha256, bool acknowledged);

json::Ordered write_recovery_preview(const RecoveryPreview& preview);

}  // namespace wf::vistrel_policy
