/*
 * Hands bytes and descriptors to the system calls and turns their failures into Status or Result
 * values. The write and read loops borrow the descriptor and leave it open.
 */
#include "core/unique_fd.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/io_error.hpp"

namespace wf {

void UniqueFd::reset(int fd) noexcept {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

bool UniqueFd::close() noexcept {
  // Releasing first leaves the owner empty even if the close fails, so the destructor cannot close
  // the same number again.
  const int fd = release();
  return fd < 0 || ::close(fd) == 0;
}

Status write_all(int fd, std::string_view bytes, WriteBy by) {
  while (!bytes.empty()) {
    const ssize_t n = by == WriteBy::send ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                          : ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_text(errno));
    }
    if (n == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::string> read_up_to(int fd, std::size_t limit) {
  std::string bytes;
  char buf[8192];
  while (bytes.size() < limit) {
    // Asks only for the room left: with a limit of 10000 and 8192 bytes held, it requests 1808.
    const std::size_t want = std::min(sizeof buf, limit - bytes.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_text(errno));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace wf
