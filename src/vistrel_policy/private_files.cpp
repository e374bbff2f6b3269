/*
 * Opens, checks, locks, reads and writes the private files of the policy store, and syncs its
 * directory. resolve_existing_directory yields a checked directory descriptor, and the file
 * functions then look names up relative to it. A file is checked by name before opening and again
 * through its descriptor afterwards. System failures are turned into policy errors, except in
 * read_bounded and write_all, which hand back the plain errno for the caller to word.
 */
#include "private_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

namespace wf::vistrel_policy {

namespace {

constexpr std::string_view not_real_directory = "the Vistrel policy directory is not a real directory";
constexpr std::string_view directory_rule =
    "the Vistrel policy directory must be a real mode-0700 directory owned by this user";
constexpr std::string_view file_rule =
    "the Vistrel policy file must be a bounded mode-0600 ordinary single-link file owned by this user";

std::unexpected<PolicyError> unsafe(std::string_view message) {
  return policy_fail(code::unsafe_path, message);
}
std::unexpected<PolicyError> unsafe_errno(int error) {
  return policy_fail(code::unsafe_path, system_error_text(error));
}

// The permission bits must be exactly 0700, so 0750 and 0500 both fail, and the owner is compared
// with the effective user, not the real one.
bool private_directory(const struct stat& st) {
  return S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 && st.st_uid == geteuid();
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the new one is taken, or it would leak. Without the
    // self-check, assigning an Fd to itself would close the very descriptor it should keep.
    close();
    m_fd = other.release();
  }
  return *this;
}

Fd::~Fd() { close(); }

int Fd::release() {
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

void Fd::close() {
  // A default or moved-from Fd holds -1, so closing it, or closing twice, does nothing.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

PolicyStatus validate_private_directory(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return unsafe_errno(errno);
  if (!private_directory(st)) return unsafe(directory_rule);
  return {};
}

PolicyResult<std::optional<StoreDirectory>> resolve_existing_directory(
    const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.empty() || text.front() != '/') {
    return unsafe("the Vistrel policy directory must be absolute");
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    // A directory that does not exist is an answer, not an error: the caller gets an empty
    // optional.
    if (errno == ENOENT) return std::optional<StoreDirectory>{};
    return unsafe("the Vistrel policy directory is unreadable: " + system_error_text(errno));
  }
  if (!S_ISDIR(st.st_mode)) return unsafe(not_real_directory);
  // From here on the directory is the object this descriptor names, whatever happens to the
  // path; a final link put in its place meanwhile is refused by the no-follow open.
  Fd fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // The directory may vanish between the lstat above and this open, and that counts as not
    // existing too.
    if (errno == ENOENT) return std::optional<StoreDirectory>{};
    if (errno == ELOOP || errno == ENOTDIR) return unsafe(not_real_directory);
    return unsafe_errno(errno);
  }
  // The checks run again on the opened object, since the earlier lstat described only what the
  // path named at that moment.
  if (fstat(fd.get(), &st) != 0) return unsafe_errno(errno);
  if (!private_directory(st)) return unsafe(directory_rule);
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return unsafe_errno(errno);
  std::filesystem::path canonical(resolved);
  // realpath allocated this buffer with malloc, so it is freed here, after the path object has
  // made its own copy.
  std::free(resolved);
  return std::optional<StoreDirectory>{StoreDirectory{std::move(canonical), std::move(fd)}};
}

PolicyResult<bool> path_exists(const StoreDirectory& dir, std::string_view name) {
  struct stat st {};
  if (fstatat(dir.fd.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return unsafe_errno(errno);
}

PolicyStatus validate_open_private_file(int fd, const StoreDirectory& dir, std::string_view name,
                                        std::size_t bound) {
  struct stat open_st {};
  if (fstat(fd, &open_st) != 0) return unsafe_errno(errno);
  struct stat path_st {};
  if (fstatat(dir.fd.get(), std::string(name).c_str(), &path_st, 0) != 0) return unsafe_errno(errno);
  // One link means no second name can reach the file. Equal device and inode numbers prove that
  // the name still leads to the open file and not to one put there since. The size bound is
  // inclusive: with lock_bound 28, a file of 28 bytes passes and one of 29 fails.
  const bool ok = (open_st.st_mode & 0777) == 0600 && S_ISREG(open_st.st_mode) &&
                  static_cast<std::size_t>(open_st.st_size) <= bound &&
                  open_st.st_uid == geteuid() && open_st.st_nlink == 1 &&
                  path_st.st_dev == open_st.st_dev && path_st.st_ino == open_st.st_ino;
  if (!ok) return unsafe(file_rule);
  return {};
}

PolicyResult<Fd> open_existing_private_file(const StoreDirectory& dir, std::string_view name,
                                            bool write, std::size_t bound) {
  const std::string entry(name);
  struct stat st {};
  if (fstatat(dir.fd.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return unsafe_errno(errno);
  if (!S_ISREG(st.st_mode)) return unsafe("the Vistrel policy path is not an ordinary file");
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since the check above; the
  // checks on the open file then refuse it.
  Fd fd(openat(dir.fd.get(), entry.c_str(),
               (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return unsafe_errno(errno);
  if (auto ok = validate_open_private_file(fd.get(), dir, name, bound); !ok) {
    return std::unexpected(ok.error());
  }
  return fd;
}

// Polls with a non-blocking flock about every 5 ms instead of waiting in the kernel, which has no
// timeout for it. The deadline is looked at only after a failed try, so at least one attempt is
// made. The lock belongs to the open file, so the caller must keep the descriptor open for as long
// as it needs protection.
PolicyStatus acquire_lock(int fd, bool exclusive) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(250);
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (;;) {
    if (flock(fd, operation) == 0) return {};
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      return unsafe("the policy lock could not be acquired: " + system_error_text(error));
    }
    if (clock::now() >= deadline) {
      return policy_fail(code::busy, "another process is updating the Vistrel permission record");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A shorter file gives a shorter string, and a longer one is cut at the limit without an error.
// Callers that must notice excess therefore ask for one byte more than they accept: for the
// 28-byte lock file they pass 29.
std::expected<std::string, int> read_bounded(int fd, std::size_t limit) {
  std::string out(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = pread(fd, out.data() + got, limit - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // A write that takes nothing is reported as EIO, because the loop would otherwise never end.
    if (n == 0) return std::unexpected(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

PolicyStatus validate_lock(int fd, const StoreDirectory& dir) {
  if (auto ok = validate_open_private_file(fd, dir, lock_name, lock_bound); !ok) return ok;
  // Read through positioned reads: the open file's offset is left as it was.
  auto bytes = read_bounded(fd, lock_bound + 1);
  if (!bytes) return unsafe_errno(bytes.error());
  // The comparison is exact, including the final newline. The extra byte requested above makes a
  // file that has grown since its size check differ here.
  if (*bytes != lock_content) return unsafe("the permanent policy lock has unexpected contents");
  return {};
}

PolicyStatus sync_directory(const StoreDirectory& dir, bool after_rename) {
  // After a rename the new record may already be in place, so a failed sync leaves open whether it
  // will survive a crash.
  const std::string_view failure_code = after_rename ? code::commit_uncertain : code::unwritable;
  // The stored descriptor was opened with O_PATH, which fsync does not accept, so the same
  // directory is opened again for reading through it.
  Fd readable(openat(dir.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable || fsync(readable.get()) != 0) {
    return policy_fail(failure_code,
                       "the private directory could not be synced: " + system_error_text(errno));
  }
  return {};
}

}  // namespace wf::vistrel_policy
