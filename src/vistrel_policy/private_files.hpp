#pragma once
// The private-file checks of the policy store, relative to an open store directory: the
// directory is opened once (without following a final link) and checked, and every file in
// it is reached through that descriptor, so a path cannot be swapped for another object
// between a check and its use. Every file is checked again once it is open.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "policy_error.hpp"

namespace wf::vistrel_policy {

// An open descriptor, closed when it goes (which also releases any advisory lock on it).
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int release();
  void close();

 private:
  int m_fd = -1;
};

// A checked store directory: its canonical path and a descriptor of the directory itself.
struct StoreDirectory {
  std::filesystem::path canonical;
  Fd fd;
};

inline constexpr std::string_view lock_name = "vistrel-policy.lock";
inline constexpr std::string_view record_name = "policy.json";
inline constexpr std::string_view lock_content = "zelph.vistrel-policy-lock/1\n";
inline constexpr std::size_t lock_bound = 28;
inline constexpr std::size_t record_bound = 65'536;

// Nothing when the directory does not exist; the checked directory when it is a real mode-0700
// directory of this user; else "vistrel_policy_unsafe_path".
PolicyResult<std::optional<StoreDirectory>> resolve_existing_directory(
    const std::filesystem::path& path);
// The directory checks on a path, not following a final link.
PolicyStatus validate_private_directory(const std::filesystem::path& path);

// Whether the name is an entry of the directory (a link counts and is not followed).
PolicyResult<bool> path_exists(const StoreDirectory& dir, std::string_view name);

// Opens an existing private regular file of the directory and checks it.
PolicyResult<Fd> open_existing_private_file(const StoreDirectory& dir, std::string_view name,
                                            bool write, std::size_t bound);
// The file checks on an open file and the name it was opened by.
PolicyStatus validate_open_private_file(int fd, const StoreDirectory& dir, std::string_view name,
                                        std::size_t bound);

// Takes the shared or exclusive lock within 250 ms ("vistrel_policy_busy" after).
PolicyStatus acquire_lock(int fd, bool exclusive);
// Checks that the open file is the private lock file with its one line of content.
PolicyStatus validate_lock(int fd, const StoreDirectory& dir);

// Reads at most `limit` bytes from the start of the file.
std::expected<std::string, int> read_bounded(int fd, std::size_t limit);
// Writes all bytes, going on after interruptions and partial writes.
std::expected<void, int> write_all(int fd, std::string_view bytes);

// Flushes the directory's entries; a failure is "vistrel_policy_commit_uncertain" after a
// rename, else "vistrel_policy_unwritable".
PolicyStatus sync_directory(const StoreDirectory& dir, bool after_rename);

}  // namespace wf::vistrel_policy
