#include "shell/watchers/marker_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/io_error.hpp"

namespace wf::shell {

namespace {

std::string failure(const std::filesystem::path& path, std::string_view words) {
  std::string text = path.string();
  text += ": ";
  text += words;
  return text;
}

}  // namespace

Status create_marker_file(const std::filesystem::path& path) {
  // O_NOFOLLOW makes a link at the path fail the open before anything is created or
  // truncated; O_NONBLOCK keeps a FIFO planted there from holding the main thread forever.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) {
      return fail(
          failure(path, "a symbolic link is in the way; Wendlefax does not write through one"));
    }
    return fail(failure(path, io_error_text(error)));
  }
  ::close(fd);
  return {};
}

Status remove_marker_file(const std::filesystem::path& path) {
  // unlink, not remove: an empty directory at the path must be reported, not deleted.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return fail(failure(path, io_error_text(errno)));
}

}  // namespace wf::shell
