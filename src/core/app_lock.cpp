#include "core/app_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "core/application_id.hpp"
#include "core/io_error.hpp"

namespace wf::app_lock {

HeldSlot HELD;

Held::Held(Held&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)) {}

Held& Held::operator=(Held&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_path = std::move(other.m_path);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

Held::~Held() {
  if (m_fd >= 0) ::close(m_fd);
}

namespace {

ClaimError claim_error(const std::filesystem::path& path, int errnum) {
  return ClaimError{path.string() + ": " + io_error_text(errnum)};
}

}  // namespace

Claim claim(const std::filesystem::path& path, unsigned wait_seconds) {
  // A link in the lock file's place is not followed: in a shared temporary directory anyone
  // may have put it there, and the lock would then create or hold a file of their choosing.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return claim_error(path, errno);

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(wait_seconds);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Held(path, fd);
    const int errnum = errno;
    if (errnum == EINTR) continue;
    if (Clock::now() >= deadline) {
      ::close(fd);
      if (errnum == EWOULDBLOCK) return HeldElsewhere{};
      return claim_error(path, errnum);
    }
    // sleep_for resumes after interruptions until the whole pause has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::filesystem::path lock_path(std::uint32_t uid) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::filesystem::path dir = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
  return dir / (std::string(application_identifier) + "-" + std::to_string(uid) + ".lock");
}

std::filesystem::path lock_path() { return lock_path(static_cast<std::uint32_t>(::getuid())); }

}  // namespace wf::app_lock
