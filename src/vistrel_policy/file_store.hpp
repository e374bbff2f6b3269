#pragma once
// The private policy store: one record, policy.json, beside a permanent lock file in
// config/vistrel under the personal directory. Nothing is kept in memory: every operation
// starts from the file system, reads hold the lock file's shared lock and writers its
// exclusive lock, and a record is replaced only through a private staging file, a sync and a
// rename. A record is known by its revision and the SHA-256 of its exact bytes.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "policy_view.hpp"
#include "private_files.hpp"
#include "uuid_text.hpp"

namespace wf::vistrel_policy {

// The permanent lock file opened for a commit or a recovery: the lock stays held until it is
// closed (when this goes).
struct CommitLock {
  StoreDirectory directory;
  Fd file;
  bool created = false;
};

// A decoded record's view and its incarnation id, if it has one.
using ConfiguredRecord = std::pair<PolicyView, std::optional<Uuid>>;

class FileStore {
 public:
  explicit FileStore(std::filesystem::path directory) : m_directory(std::move(directory)) {}

  // The personal directory joined with config/vistrel; creates nothing.
  static PolicyResult<FileStore> default_path();

  const std::filesystem::path& directory() const { return m_directory; }

  // The current view: the missing view for a store without record, else the checked record's.
  PolicyResult<PolicyView> read() const;

  // Makes the store directory when absent, checks it and opens the permanent lock file,
  // creating and writing it when absent. Takes no lock.
  PolicyResult<CommitLock> open_commit_lock() const;

 private:
  std::filesystem::path m_directory;
};

PolicyResult<ConfiguredRecord> read_configured(const StoreDirectory& dir);
PolicyResult<ConfiguredRecord> decode_configured(std::string_view bytes);

// The stored form: indented JSON and one line feed, at most 64 KiB.
PolicyResult<std::string> serialize_record(const PolicyRecord& record);
// Puts new record bytes in place as policy.json.
PolicyStatus replace_record(const StoreDirectory& dir, std::string_view bytes);

PolicyStatus require_expected(const PolicyVersion& expected, const PolicyVersion& current);
PolicyResult<std::uint64_t> next_revision(std::uint64_t revision);

}  // namespace wf::vistrel_policy
