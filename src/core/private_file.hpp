#pragma once
// Private JSON documents: pretty text plus one newline, staged beside the target (the
// extension replaced by "next"), created mode 0600 without following a symbolic link,
// synced, and renamed over the target. Writers of the same target within this process are
// serialised.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf {

Status write_private_json(const std::filesystem::path& target, const json::Value& value);
Status write_private_json(const std::filesystem::path& target, const json::Ordered& value);

// The staging path of a target: its extension replaced by "next" (x.json -> x.next; a name
// without extension gets ".next").
std::filesystem::path staging_path(const std::filesystem::path& target);

// ---------------------------------------------------------------------------------------------
// The staged write underneath, for documents with their own staging name or error texts (the
// application configuration).

// Holds the in-process lock of one staging path. Two writers staging through the same file
// at once would truncate and rename each other's half-written bytes; every staged writer
// takes this lock first, for as long as it needs the staging file.
class StagingLock {
 public:
  explicit StagingLock(const std::filesystem::path& staging);

 private:
  std::shared_ptr<std::mutex> m_mutex;
  std::unique_lock<std::mutex> m_lock;
};

// What a staged write says when a step fails; the I/O error text follows each prefix.
struct StagedWriteTexts {
  std::string_view stage;  // opening the staging file
  std::string_view write;  // writing or syncing it
  std::string_view place;  // renaming it over the target
};

enum class CloseStaging { before_rename, after_rename };

// Writes `bytes` into `staging` (opened without following a symbolic link, created or left
// with mode 0600, truncated), syncs it, and renames it over `target`. The caller holds the
// StagingLock of `staging`.
Status write_staged(const std::filesystem::path& target, const std::filesystem::path& staging,
                    std::string_view bytes, const StagedWriteTexts& texts, CloseStaging close);

}  // namespace wf
