/*
 * Replaces a missing or malformed policy record with an all-off one, in two separate steps. The
 * preview inspects the store under a shared lock and renders a card naming the damage, the digest
 * of the bytes and a random review id. The commit renders the card again from the values handed
 * back, compares digests, then inspects the store under the exclusive lock and writes only if the
 * observation is unchanged. Both steps open the existing lock file, lock it, validate it and only
 * then look at the record, and this order must be kept.
 */
#include "recovery.hpp"

#include <algorithm>

namespace wf::vistrel_policy {

namespace {

constexpr std::string_view closing_paragraph =
    "Recovery invalidates every existing Vistrel policy review and policy-backed operation. App "
    "credentials keep only their separately approved non-media authority. Local viewing and local "
    "file preparation remain available. The permanent cross-process lock is retained.";

std::string_view damage_words(RecoveryDamage damage) {
  return damage == RecoveryDamage::initializedPolicyMissing
             ? "the initialized policy record is missing"
             : "the private bounded policy record is malformed";
}

// Watches the top-level members of an object for a `schemaVersion` string; builds nothing.
struct SchemaProbe {
  using json_t = json::Value;
  // Counts the open objects and arrays; 1 means directly inside the top-level object.
  int depth = 0;
  // True only between a top-level "schemaVersion" key and the value that follows it.
  bool pending = false;
  // Once set it stays set, so with duplicate keys a single unknown schema string is enough.
  bool foreign = false;

  // Shared end of the value events: the key has had its value. Returning true lets the parser go
  // on.
  bool value() {
    pending = false;
    return true;
  }
  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json_t::number_integer_t) { return value(); }
  bool number_unsigned(json_t::number_unsigned_t) { return value(); }
  bool number_float(json_t::number_float_t, const json_t::string_t&) { return value(); }
  bool binary(json_t::binary_t&) { return value(); }
  // For {"schemaVersion":"other/9"} the key event sets pending at depth 1, and this string then
  // sets foreign. A number or null in its place only clears pending.
  bool string(json_t::string_t& text) {
    if (pending && text != schema_v1 && text != schema_v2) foreign = true;
    return value();
  }
  bool start_object(std::size_t) {
    // A nested container is itself the key's value, so strings inside it must not be taken for the
    // schema name.
    pending = false;
    ++depth;
    return true;
  }
  bool start_array(std::size_t) {
    pending = false;
    // A top level that is not an object ends the probe.
    if (depth == 0) return false;
    ++depth;
    return true;
  }
  bool end_object() {
    --depth;
    return true;
  }
  bool end_array() {
    --depth;
    return true;
  }
  bool key(json_t::string_t& name) {
    pending = depth == 1 && name == "schemaVersion";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }
};

// The length 71 is 7 characters of "sha256:" plus 64 digits. Uppercase digits fail, so a digest
// has one accepted spelling.
bool prefixed_digest(std::string_view text) {
  return text.size() == 71 && text.starts_with("sha256:") &&
         std::ranges::all_of(text.substr(7), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::string_view damage_name(RecoveryDamage damage) {
  return damage == RecoveryDamage::initializedPolicyMissing ? "initializedPolicyMissing"
                                                            : "invalidPrivateRecord";
}

// Works on damaged text as well, because the probe notes the schema as soon as its string is read:
// {"schemaVersion":"other/9","a": is cut short and still gives true. Empty input, blank input and
// anything not starting with a brace give false.
bool foreign_schema(std::string_view bytes) {
  const auto first = bytes.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || bytes[first] != '{') return false;
  SchemaProbe probe;
  try {
    json::Value::sax_parse(bytes.substr(first), &probe);
  } catch (const std::exception&) {
    // The probe never fails; what it saw before the fault stands.
  }
  return probe.foreign;
}

// The commit must reproduce this text byte for byte from the observation, review id and choices,
// since only the digest ties it to the card that was acknowledged. Changing any wording here
// therefore makes cards already shown fail as stale.
PolicyCard render_recovery_card(const RecoveryObservation& observation, const Uuid& review_id,
                                const PolicyInput& choices) {
  std::string text = "Vistrel policy all-off recovery\n\n";
  text += "Observed damage: " + std::string(damage_words(observation.damage)) + ".\n";
  text += "Observed policy bytes: " + observation.file_sha256 + ".\n";
  text += "Recovery review: " + format_uuid(review_id) + ".\n\n";
  text += "This replaces the damaged record with these complete all-off choices:\n\n";
  text += render_card(choices).rendered;
  text += "\n";
  text += closing_paragraph;
  text += "\n";
  PolicyCard card{std::string(recovery_card_schema), std::move(text), {}};
  // The digest is taken from the card's own text, as the local string has been moved from by now.
  card.sha256 = "sha256:" + sha256_hex(card.rendered);
  return card;
}

// Opens the lock file but does not lock it; the caller does that next. The lock is never created
// here. Without a directory, or with neither lock nor record in it, there is nothing to recover. A
// record without its lock is unrecoverable, because no lock would keep other processes out during
// the replacement.
PolicyResult<CommitLock> open_recovery_lock(const FileStore& store) {
  auto resolved = resolve_existing_directory(store.directory());
  if (!resolved) return std::unexpected(resolved.error());
  if (!*resolved) {
    return policy_fail(code::recovery_not_required, "an uninitialized Vistrel policy is already all off");
  }
  StoreDirectory dir = std::move(**resolved);
  auto lock_present = path_exists(dir, lock_name);
  if (!lock_present) return std::unexpected(lock_present.error());
  if (*lock_present) {
    auto file = open_existing_private_file(dir, lock_name, true, lock_bound);
    if (!file) return std::unexpected(PolicyError::wrapped(code::recovery_unrecoverable, file.error()));
    return CommitLock{std::move(dir), std::move(*file), false};
  }
  auto record_present = path_exists(dir, record_name);
  if (!record_present) return std::unexpected(record_present.error());
  return policy_fail(*record_present ? code::recovery_unrecoverable : code::recovery_not_required,
                     "all-off recovery requires the existing permanent policy lock");
}

// Meant to run once the lock is held, so that the name, the file's properties and its content are
// checked after any waiting.
PolicyStatus validate_recovery_lock(const CommitLock& lock) {
  if (auto ok = validate_lock(lock.file.get(), lock.directory); !ok) {
    return std::unexpected(PolicyError::wrapped(code::recovery_unrecoverable, ok.error()));
  }
  return {};
}

// Only two states count as damage: no record at all, or a readable private file of acceptable size
// that does not decode. A record that breaks the file rules, such as one with a wrong mode, is
// refused and not reported as damage.
PolicyResult<RecoveryObservation> inspect_recovery_state(const StoreDirectory& dir) {
  auto present = path_exists(dir, record_name);
  if (!present) return std::unexpected(present.error());
  if (!*present) return RecoveryObservation{RecoveryDamage::initializedPolicyMissing, "missing"};
  auto file = open_existing_private_file(dir, record_name, false, record_bound);
  if (!file) return std::unexpected(PolicyError::wrapped(code::recovery_unrecoverable, file.error()));
  auto bytes = read_bounded(file->get(), record_bound + 1);
  if (!bytes) return policy_fail(code::recovery_unrecoverable, system_error_text(bytes.error()));
  // The file was within the bound when opened, so this catches growth since then. The digest has
  // to cover the whole file, not a cut-off beginning.
  if (bytes->size() > record_bound) {
    return policy_fail(code::recovery_unrecoverable,
                       "the damaged policy is too large to bind into a recovery review");
  }
  // Asked before decoding, so that a record naming another schema is refused here and cannot pass
  // for a malformed one and be overwritten.
  if (foreign_schema(*bytes)) {
    return policy_fail(code::recovery_unrecoverable,
                       "a policy written by an unknown schema must not be replaced by an older "
                       "recovery command");
  }
  if (decode_configured(*bytes)) {
    return policy_fail(code::recovery_not_required,
                       "the current Vistrel policy is valid and cannot enter recovery");
  }
  // The digest covers the raw bytes, so even a change of whitespace in the damaged file makes an
  // earlier review stale.
  return RecoveryObservation{RecoveryDamage::invalidPrivateRecord, "sha256:" + sha256_hex(*bytes)};
}

// Serves both steps: the preview uses the result as review id, the commit as the new record's
// incarnation id.
PolicyResult<Uuid> mint_recovery_uuid() {
  auto uuid = random_uuid();
  if (!uuid) {
    return policy_fail(code::recovery_randomness_unavailable,
                       "a recovery incarnation could not be generated: " +
                           system_error_text(uuid.error()));
  }
  return *uuid;
}

PolicyResult<RecoveryPreview> preview_recovery(const FileStore& store) {
  auto lock = open_recovery_lock(store);
  if (!lock) return std::unexpected(lock.error());
  // A shared lock is enough because the preview writes nothing; it keeps out holders of the
  // exclusive lock during the inspection. It ends when the lock's descriptor is closed on return,
  // so the store may change before the commit.
  if (auto ok = acquire_lock(lock->file.get(), false); !ok) return std::unexpected(ok.error());
  if (auto ok = validate_recovery_lock(*lock); !ok) return std::unexpected(ok.error());
  auto observation = inspect_recovery_state(lock->directory);
  if (!observation) return std::unexpected(observation.error());
  auto review_id = mint_recovery_uuid();
  if (!review_id) return std::unexpected(review_id.error());
  const PolicyInput choices = all_off_choices();
  PolicyCard card = render_recovery_card(*observation, *review_id, choices);
  return RecoveryPreview{std::move(*observation), *review_id, choices, std::move(card)};
}

PolicyResult<PolicyView> commit_recovery(const FileStore& store, const RecoveryObservation& expected,
                                         const Uuid& review_id, const std::string& card_sha256,
                                         bool acknowledged) {
  if (!acknowledged) {
    return policy_fail(code::acknowledgement_required, "the all-off recovery card must be acknowledged");
  }
  // An invalid record must come with a full digest and a missing one with the word "missing"; a
  // mixed pair is refused before the store is touched.
  const bool observation_shape =
      expected.damage == RecoveryDamage::invalidPrivateRecord
          ? prefixed_digest(expected.file_sha256)
          : expected.file_sha256 == "missing";
  if (!observation_shape || !version4(review_id) || !prefixed_digest(card_sha256)) {
    return policy_fail(code::recovery_stale, "the all-off recovery review is malformed or stale");
  }
  const PolicyInput choices = all_off_choices();
  // The card is rendered again from the values handed back. A different review id or file digest
  // changes its text, and so its digest, and ends the commit here.
  if (render_recovery_card(expected, review_id, choices).sha256 != card_sha256) {
    return policy_fail(code::card_stale, "the all-off recovery choices differ from the acknowledged card");
  }
  auto lock = open_recovery_lock(store);
  if (!lock) return std::unexpected(lock.error());
  // Held until this function returns, so the inspection, the comparison and the replacement happen
  // under one exclusive lock.
  if (auto ok = acquire_lock(lock->file.get(), true); !ok) return std::unexpected(ok.error());
  if (auto ok = validate_recovery_lock(*lock); !ok) return std::unexpected(ok.error());
  auto observation = inspect_recovery_state(lock->directory);
  if (!observation) {
    // The review described damage, so a record that has become valid since then means the review
    // is out of date. Other inspection errors keep their own code.
    if (observation.error().code == code::recovery_not_required) {
      return policy_fail(code::recovery_stale, "the damaged policy state changed after review");
    }
    return std::unexpected(observation.error());
  }
  // Compares both the kind of damage and the digest; a record that was missing and is now
  // malformed fails as well.
  if (!(*observation == expected)) {
    return policy_fail(code::recovery_stale, "the damaged policy bytes changed after review");
  }
  auto incarnation = mint_recovery_uuid();
  if (!incarnation) return std::unexpected(incarnation.error());
  // The revision starts at 1 whatever the damaged record held, so two recoveries can share a
  // number; the new incarnation id tells them apart.
  PolicyRecord record{std::string(schema_v2), 1, *incarnation, choices};
  auto bytes = serialize_record(record);
  if (!bytes) return std::unexpected(bytes.error());
  // Checked once more right before writing, in case the lock's name has come to lead to another
  // file since the first check.
  if (auto ok = validate_lock(lock->file.get(), lock->directory); !ok) return std::unexpected(ok.error());
  if (auto ok = replace_record(lock->directory, *bytes); !ok) return std::unexpected(ok.error());
  // The record may be moved only now, after serialization. The digest is that of the serialized
  // bytes passed to replace_record.
  return view_from_record(std::move(record), sha256_hex(*bytes));
}

// The overloads without a store use the default path and fail with its error if none can be
// determined.
PolicyResult<RecoveryPreview> preview_recovery() {
  auto store = FileStore::default_path();
  if (!store) return std::unexpected(store.error());
  return preview_recovery(*store);
}

PolicyResult<PolicyView> commit_recovery(const RecoveryObservation& expected, const Uuid& review_id,
                                         const std::string& card_sha256, bool acknowledged) {
  auto store = FileStore::default_path();
  if (!store) return std::unexpected(store.error());
  return commit_recovery(*store, expected, review_id, card_sha256, acknowledged);
}

// The observation and review id have to come back unchanged, because commit_recovery renders the
// card again from them.
json::Ordered write_recovery_preview(const RecoveryPreview& preview) {
  json::Ordered observation = json::Ordered::object();
  observation["damage"] = damage_name(preview.observation.damage);
  observation["fileSha256"] = preview.observation.file_sha256;
  json::Ordered out = json::Ordered::object();
  out["schemaVersion"] = recovery_schema;
  out["status"] = "review-required";
  out["observation"] = std::move(observation);
  out["recoveryReviewId"] = format_uuid(preview.review_id);
  out["replacement"] = write_policy(preview.replacement);
  out["card"] = write_card(preview.card);
  return out;
}

}  // namespace wf::vistrel_policy
