/*
 * Takes choices from a read, through a preview, to a saved record. The preview hands out a version
 * and a card digest, and the commit wants both back: it normalizes the choices again, renders the
 * card again and compares, then checks the version once without the lock and once under it. Only
 * the second check decides what is replaced, since another commit may land between the two.
 */
#include "policy_operations.hpp"

#include <algorithm>

namespace wf::vistrel_policy {

namespace {

// The card digest has no `sha256:` prefix, unlike the digest of a native generator, so the two
// checks are not interchangeable.
bool bare_lowercase_sha256(const std::string& text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

PolicyResult<PolicyView> read_current_policy(const FileStore& store) { return store.read(); }

// The version is compared before the choices are looked at, so an outdated page hears that first
// even if its choices are invalid too. The card is rendered from the normalized choices, which are
// also the ones returned.
PolicyResult<PolicyPreview> preview_policy(const FileStore& store, const PolicyVersion& expected,
                                           PolicyInput proposed) {
  auto current = store.read();
  if (!current) return std::unexpected(current.error());
  if (auto ok = require_expected(expected, current->version); !ok) return std::unexpected(ok.error());
  auto normalized = normalize_policy(std::move(proposed));
  if (!normalized) return std::unexpected(normalized.error());
  PolicyCard card = render_card(*normalized);
  return PolicyPreview{std::move(current->version), std::move(*normalized),
                       EffectivePolicy::unavailable(), std::move(card)};
}

PolicyResult<PolicyView> commit_policy(const FileStore& store, const PolicyVersion& expected,
                                       PolicyInput proposed, const std::string& card_sha256,
                                       bool acknowledged) {
  if (!acknowledged) {
    return policy_fail(code::acknowledgement_required,
                       "the rendered Vistrel permission card must be acknowledged");
  }
  if (!bare_lowercase_sha256(card_sha256)) {
    return policy_fail(code::card_stale, "the permission card digest is not a lowercase sha256");
  }
  auto normalized = normalize_policy(std::move(proposed));
  if (!normalized) return std::unexpected(normalized.error());
  // Both sides are rendered after normalizing, so a different list order or spaces around a label
  // do not change the digest. This must run before the choices are moved into the record.
  if (render_card(*normalized).sha256 != card_sha256) {
    return policy_fail(code::card_stale, "the permission choices differ from the acknowledged card");
  }
  // A first pass without the commit lock refuses a stale page early.
  auto first = store.read();
  if (!first) return std::unexpected(first.error());
  if (auto ok = require_expected(expected, first->version); !ok) return std::unexpected(ok.error());
  // Only an early refusal; the value is computed again from the record read under the lock.
  auto revision = next_revision(first->version.revision);
  if (!revision) return std::unexpected(revision.error());

  // `lock` stays in scope to the end of the function, past the replace.
  auto lock = store.open_commit_lock();
  if (!lock) return std::unexpected(lock.error());
  if (auto ok = acquire_lock(lock->file.get(), true); !ok) return std::unexpected(ok.error());
  if (auto ok = validate_lock(lock->file.get(), lock->directory); !ok) return std::unexpected(ok.error());
  auto present = path_exists(lock->directory, record_name);
  if (!present) return std::unexpected(present.error());
  ConfiguredRecord current;
  // An absent record has two meanings. If this call created the lock file, nothing was saved
  // before and the missing view is the start; if the lock file was already there, the absence is
  // refused rather than treated as a fresh start.
  if (*present) {
    auto read = read_configured(lock->directory);
    if (!read) return std::unexpected(read.error());
    current = std::move(*read);
  } else if (lock->created) {
    current = {missing_view(), std::nullopt};
  } else {
    return policy_fail(code::invalid, "the initialized policy record was deleted");
  }
  if (auto ok = require_expected(expected, current.first.version); !ok) {
    return std::unexpected(ok.error());
  }
  revision = next_revision(current.first.version.revision);
  if (!revision) return std::unexpected(revision.error());

  // The optional second part of the current record is carried over unchanged, and its presence
  // selects the second schema.
  PolicyRecord record{current.second ? std::string(schema_v2) : std::string(schema_v1), *revision,
                      current.second, std::move(*normalized)};
  auto bytes = serialize_record(record);
  if (!bytes) return std::unexpected(bytes.error());
  // The lock is validated again because reading and serializing took time since the first
  // validation.
  if (auto ok = validate_lock(lock->file.get(), lock->directory); !ok) return std::unexpected(ok.error());
  if (auto ok = replace_record(lock->directory, *bytes); !ok) return std::unexpected(ok.error());
  // The digest is taken over the same bytes that were handed to the replace, so the returned view
  // describes the stored text.
  return view_from_record(std::move(record), sha256_hex(*bytes));
}

PolicyResult<PolicyView> read_current_policy() {
  auto store = FileStore::default_path();
  if (!store) return std::unexpected(store.error());
  // Passing the store selects the overload that does the work; without it this would call itself.
  return read_current_policy(*store);
}

PolicyResult<PolicyPreview> preview_policy(const PolicyVersion& expected, PolicyInput proposed) {
  auto store = FileStore::default_path();
  if (!store) return std::unexpected(store.error());
  return preview_policy(*store, expected, std::move(proposed));
}

PolicyResult<PolicyView> commit_policy(const PolicyVersion& expected, PolicyInput proposed,
                                       const std::string& card_sha256, bool acknowledged) {
  auto store = FileStore::default_path();
  if (!store) return std::unexpected(store.error());
  return commit_policy(*store, expected, std::move(proposed), card_sha256, acknowledged);
}

}  // namespace wf::vistrel_policy
