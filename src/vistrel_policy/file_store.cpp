/*
 * Reads, checks and replaces the policy record on disk. A read goes from the directory to the lock
 * file to the record, and the bytes are decoded strictly before a view is built from them. A
 * commit opens the lock file with open_commit_lock, compares versions with require_expected, and
 * passes bytes from serialize_record to replace_record. Neither open_commit_lock nor
 * replace_record takes the lock, so the caller must acquire it in between and hold it until the
 * replacement is done.
 */
#include "file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/json_text.hpp"
#include "core/personal_directory.hpp"
#include "policy_card.hpp"

namespace wf::vistrel_policy {

namespace {

constexpr std::string_view not_closed = "the policy is not a closed Vistrel record";

// Makes the directory and every missing parent with mode 0700; existing ones stay as they are.
std::expected<void, int> make_private_directories(const std::filesystem::path& path) {
  std::filesystem::path prefix;
  for (const auto& part : path) {
    prefix /= part;
    // The root needs no mkdir, and a trailing slash yields an empty last part.
    if (part == "/" || part.empty()) continue;
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
  }
  return {};
}

}  // namespace

PolicyResult<FileStore> FileStore::default_path() {
  auto personal = personal_support_directory();
  if (!personal) return policy_fail(code::unsafe_path, "the personal support directory is unavailable");
  return FileStore(*personal / "config" / "vistrel");
}

PolicyResult<PolicyView> FileStore::read() const {
  auto resolved = resolve_existing_directory(m_directory);
  if (!resolved) return std::unexpected(resolved.error());
  // A store directory that does not exist is the normal state before the first commit, not an
  // error.
  if (!*resolved) return missing_view();
  const StoreDirectory& dir = **resolved;
  auto lock_present = path_exists(dir, lock_name);
  if (!lock_present) return std::unexpected(lock_present.error());
  auto record_present = path_exists(dir, record_name);
  if (!record_present) return std::unexpected(record_present.error());
  if (*lock_present) {
    auto lock = open_existing_private_file(dir, lock_name, true, lock_bound);
    if (!lock) return std::unexpected(lock.error());
    // The shared lock belongs to this descriptor and lasts to the end of the block, so no writer
    // holding the exclusive lock can swap the record while it is read.
    if (auto ok = acquire_lock(lock->get(), false); !ok) return std::unexpected(ok.error());
    if (auto ok = validate_lock(lock->get(), dir); !ok) return std::unexpected(ok.error());
    // The first look at the record was made without the lock and may be out of date, so only this
    // one counts. Once a lock file exists, a missing record is an error and not an empty store.
    auto still = path_exists(dir, record_name);
    if (!still) return std::unexpected(still.error());
    if (!*still) return policy_fail(code::invalid, "the initialized policy record is missing");
    auto configured = read_configured(dir);
    if (!configured) return std::unexpected(configured.error());
    return std::move(configured->first);
  }
  if (*record_present) {
    return policy_fail(code::invalid, "the policy exists without its permanent lock file");
  }
  return missing_view();
}

PolicyResult<CommitLock> FileStore::open_commit_lock() const {
  const std::string& text = m_directory.native();
  if (text.empty() || text.front() != '/') {
    return policy_fail(code::unsafe_path, "the Vistrel policy directory must be absolute");
  }
  if (auto made = make_private_directories(m_directory); !made) {
    return policy_fail(code::unwritable, system_error_text(made.error()));
  }
  // Directories that already existed kept their mode and owner, so the final one is checked before
  // anything is created in it.
  if (auto ok = validate_private_directory(m_directory); !ok) return std::unexpected(ok.error());
  auto resolved = resolve_existing_directory(m_directory);
  if (!resolved) return std::unexpected(resolved.error());
  if (!*resolved) return policy_fail(code::unsafe_path, "the Vistrel policy directory disappeared");
  CommitLock out{std::move(**resolved), Fd(), false};
  const std::string name(lock_name);
  // O_EXCL lets exactly one process create the lock file; the others get EEXIST and open the
  // existing one below. O_NOFOLLOW refuses a symbolic link under that name.
  Fd created(openat(out.directory.fd.get(), name.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (created) {
    if (auto wrote = write_all(created.get(), lock_content); !wrote) {
      return policy_fail(code::unwritable, system_error_text(wrote.error()));
    }
    // The file's content is synced first and its directory entry second, so that both are on disk
    // before the caller goes on to write a record.
    if (fsync(created.get()) != 0) return policy_fail(code::unwritable, system_error_text(errno));
    if (auto ok = sync_directory(out.directory, false); !ok) return std::unexpected(ok.error());
    out.file = std::move(created);
    out.created = true;
    return out;
  }
  if (errno != EEXIST) {
    return policy_fail(code::unwritable,
                       "the permanent policy lock could not be created: " + system_error_text(errno));
  }
  auto existing = open_existing_private_file(out.directory, lock_name, true, lock_bound);
  if (!existing) return std::unexpected(existing.error());
  out.file = std::move(*existing);
  return out;
}

PolicyResult<ConfiguredRecord> read_configured(const StoreDirectory& dir) {
  auto file = open_existing_private_file(dir, record_name, false, record_bound);
  if (!file) return std::unexpected(file.error());
  // Asks for one byte more than the bound. A record of exactly record_bound bytes passes, while a
  // longer one shows itself by the extra byte instead of being cut short and decoded.
  auto bytes = read_bounded(file->get(), record_bound + 1);
  if (!bytes) {
    return policy_fail(code::invalid, "the policy is unreadable: " + system_error_text(bytes.error()));
  }
  if (bytes->empty() || bytes->size() > record_bound) {
    return policy_fail(code::invalid, "the policy must be a non-empty record no larger than 64 KiB");
  }
  return decode_configured(*bytes);
}

// Accepts only the exact stored form: known keys, a schema that fits the incarnation id, a
// revision in range and choices that are already normalized. Nothing is repaired on the way. The
// digest is taken over the bytes as given, so a change of whitespace alone gives another digest.
PolicyResult<ConfiguredRecord> decode_configured(std::string_view bytes) {
  auto parsed = json::parse(bytes);
  if (!parsed) return policy_fail(code::invalid, not_closed);
  const json::Value& v = *parsed;
  const json::Value* tag = nullptr;
  const json::Value* revision = nullptr;
  const json::Value* incarnation = nullptr;
  const json::Value* policy = nullptr;
  // Tells a key that is absent from one that is present but null. An array never sets it, so an
  // array can pass only as schema_v1 with null as its third value.
  bool incarnation_key = false;
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "schemaVersion") tag = &*it;
      else if (it.key() == "revision") revision = &*it;
      else if (it.key() == "recoveryIncarnationId") incarnation = &*it, incarnation_key = true;
      else if (it.key() == "policy") policy = &*it;
      else return policy_fail(code::invalid, not_closed);
    }
  } else if (v.is_array() && v.size() == 4) {
    tag = &v[0];
    revision = &v[1];
    incarnation = &v[2];
    policy = &v[3];
  } else {
    return policy_fail(code::invalid, not_closed);
  }
  // Null pointers stand for missing keys; the incarnation id alone may be missing. A revision of
  // -1 is refused here by its type, and 0 further down by its range.
  if (!tag || !revision || !policy || !tag->is_string() || !revision->is_number_unsigned() ||
      (incarnation && !incarnation->is_null() && !incarnation->is_string())) {
    return policy_fail(code::invalid, not_closed);
  }
  std::optional<Uuid> id;
  if (incarnation && incarnation->is_string()) {
    id = parse_uuid(incarnation->get_ref<const std::string&>());
    if (!id) return policy_fail(code::invalid, not_closed);
  }
  auto choices = read_policy(*policy);
  if (!choices) return policy_fail(code::invalid, not_closed);

  const std::string& schema = tag->get_ref<const std::string&>();
  // schema_v1 must not have the incarnation key at all, not even as null. schema_v2 must have it,
  // holding a version 4 UUID.
  const bool tag_ok = (schema == schema_v1 && !incarnation_key && !id) ||
                      (schema == schema_v2 && incarnation_key && id && version4(*id));
  if (!tag_ok) {
    return policy_fail(code::invalid, "the policy schema and recovery incarnation are not supported");
  }
  const auto rev = revision->get<std::uint64_t>();
  if (rev == 0 || rev > max_safe_integer) {
    return policy_fail(code::invalid, "the policy revision is outside the safe integer range");
  }
  auto normalized = normalize_policy(*choices);
  if (!normalized) return std::unexpected(normalized.error());
  // Normalizing must change nothing. A record that differs from its normal form is refused rather
  // than quietly rewritten, so the view matches the bytes that were hashed.
  if (!(*normalized == *choices)) return policy_fail(code::invalid, "the policy record is not normalized");
  PolicyRecord record{schema, rev, id, std::move(*choices)};
  return ConfiguredRecord{view_from_record(std::move(record), sha256_hex(bytes)), id};
}

PolicyResult<std::string> serialize_record(const PolicyRecord& record) {
  // The ordered object keeps keys as inserted, so the order of these assignments decides the
  // stored bytes and with them the record's digest.
  json::Ordered out = json::Ordered::object();
  out["schemaVersion"] = record.schema_version;
  out["revision"] = record.revision;
  // Without an id the key is left out and not written as null, because decode_configured refuses a
  // schema_v1 record that has the key.
  if (record.recovery_incarnation_id) {
    out["recoveryIncarnationId"] = format_uuid(*record.recovery_incarnation_id);
  }
  out["policy"] = write_policy(record.policy);
  std::string text;
  try {
    // dump throws on text that is not valid UTF-8; the catch turns that into an ordinary policy
    // error.
    text = out.dump(2);
  } catch (const std::exception& e) {
    return policy_fail(code::invalid, e.what());
  }
  text.push_back('\n');
  // Measured after the line feed is added, since the reader applies the same bound to the whole
  // file.
  if (text.size() > record_bound) return policy_fail(code::invalid, "the policy record exceeds 64 KiB");
  return text;
}

// Writes a complete staging file in the same directory, syncs it and renames it over the record,
// so a reader finds either the old record or the new one, never a part of one.
PolicyStatus replace_record(const StoreDirectory& dir, std::string_view bytes) {
  if (bytes.size() > record_bound) return policy_fail(code::invalid, "the policy record exceeds 64 KiB");
  auto present = path_exists(dir, record_name);
  if (!present) return std::unexpected(present.error());
  if (*present) {
    // Opened only for its checks and closed at once: an existing record that fails them is not
    // overwritten.
    auto old = open_existing_private_file(dir, record_name, false, record_bound);
    if (!old) return std::unexpected(old.error());
  }
  const int dirfd = dir.fd.get();
  Fd staging;
  std::string staging_name;
  // Tries .policy-4321-0.tmp, then .policy-4321-1.tmp and so on for process 4321, up to 64 names.
  // Only EEXIST moves on to the next name. The loop stops as soon as a file opens, so staging_name
  // still names that file.
  for (int n = 0; n < 64 && !staging; ++n) {
    staging_name = ".policy-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp";
    staging = Fd(openat(dirfd, staging_name.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!staging && errno != EEXIST) return policy_fail(code::unwritable, system_error_text(errno));
  }
  if (!staging) {
    return policy_fail(code::unwritable, "a unique policy staging path could not be allocated");
  }
  auto discard = [&] {
    staging.close();
    unlinkat(dirfd, staging_name.c_str(), 0);
  };
  // The error number is saved before discard runs, because close and unlinkat may overwrite errno.
  int error = 0;
  if (auto wrote = write_all(staging.get(), bytes); !wrote) error = wrote.error();
  else if (fsync(staging.get()) != 0) error = errno;
  if (error != 0) {
    discard();
    return policy_fail(code::unwritable, system_error_text(error));
  }
  if (auto ok = validate_open_private_file(staging.get(), dir, staging_name, record_bound); !ok) {
    discard();
    return ok;
  }
  staging.close();
  if (renameat(dirfd, staging_name.c_str(), dirfd, std::string(record_name).c_str()) != 0) {
    return policy_fail(code::unwritable, system_error_text(errno));
  }
  // The rename changes the directory, not the file, so the directory needs a sync of its own for
  // the new record to survive a crash.
  return sync_directory(dir, true);
}

// Guards against a lost update: a caller whose choices were based on an older record gets a stale
// error instead of overwriting the newer one.
PolicyStatus require_expected(const PolicyVersion& expected, const PolicyVersion& current) {
  if (expected == current) return {};
  return policy_fail(code::stale, "the Vistrel permission record changed; review the current choices");
}

PolicyResult<std::uint64_t> next_revision(std::uint64_t revision) {
  // Tested before adding, so the sum cannot pass the limit: max_safe_integer - 1 still gives
  // max_safe_integer, which is itself refused.
  if (revision > max_safe_integer - 1) return policy_fail(code::invalid, "the policy revision is exhausted");
  return revision + 1;
}

}  // namespace wf::vistrel_policy
