#pragma once
// The one-app lock: an exclusive advisory lock on a file in the temporary directory, named
// after the application identifier and the user. The copy that holds it is the running copy
// for this person; the lock lasts as long as its descriptor stays open and the file is never
// removed.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace wf::app_lock {

// A claimed lock: the path as claimed and the open descriptor that carries the lock. Closing
// the descriptor (when the value ends) releases the lock.
class Held {
 public:
  Held(std::filesystem::path path, int fd) : m_path(std::move(path)), m_fd(fd) {}
  Held(Held&& other) noexcept;
  Held& operator=(Held&& other) noexcept;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held();

  const std::filesystem::path& path() const { return m_path; }
  int fd() const { return m_fd; }

 private:
  std::filesystem::path m_path;
  int m_fd = -1;
};

// Another process kept the lock until the wait ran out.
struct HeldElsewhere {};

// The file could not be opened, or locking kept failing for another reason: the text is the
// path, ": " and the system's error text.
struct ClaimError {
  std::string text;
};

using Claim = std::variant<Held, HeldElsewhere, ClaimError>;

// Opens (creating with mode 0600, never truncating, never following a symbolic link in its
// place) and locks the file; retries every 100 ms while the wait lasts. A wait of 0 makes
// exactly one attempt.
Claim claim(const std::filesystem::path& path, unsigned wait_seconds);

// The lock file of one user: $TMPDIR (else /tmp) / "<application identifier>-<uid>.lock". An
// empty TMPDIR counts as unset, so the lock never depends on the current directory. The user id
// in the name keeps the lock each person's own: in a temporary directory that several people
// share, one person's running copy (and its file, private to them) never stands in the way of
// another person's start.
std::filesystem::path lock_path(std::uint32_t uid);
// The lock file of the user running this process.
std::filesystem::path lock_path();

// The lock this process holds, or nothing when it runs without the one-app guard.
struct HeldSlot {
  std::mutex mutex;
  std::optional<Held> lock;
};
extern HeldSlot HELD;

}  // namespace wf::app_lock
