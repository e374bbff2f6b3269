/*
 * Writes a text into a newly created private file and returns where it lies, so that a caller can
 * pass on the path instead of the text. The directories are made first, then the file is created,
 * written and synced, and success is reported only after the sync. Errors carry the caller's own
 * prefix for the directory or the file step.
 */
#include "social/staged_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "agent/sealed_files.hpp"
#include "config/app_config.hpp"
#include "core/io_error.hpp"
#include "core/utf8_text.hpp"

namespace wf::social {

namespace fs = std::filesystem;

namespace {

// Closes the descriptor on every way out. Copying is deleted because two owners would close the
// same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

Status write_and_sync(int fd, std::string_view bytes) {
  // write may take fewer bytes than offered: if 6 of 10 are taken, the next round offers the
  // remaining 4. An interrupted call is simply repeated, and an empty text goes straight to the
  // sync.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_text(errno));
    }
    if (n == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return fail(io_error_text(errno));
  return {};
}

}  // namespace

std::string staged_file_name(std::string_view stem) {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (nanos < 0) nanos = 0;
  return std::string(stem) + "-" + std::to_string(nanos) + "-" + std::to_string(::getpid()) +
         ".txt";
}

Result<StagedFile> stage_private_text(std::string_view dir_name, std::string_view stem,
                                      std::string_view bytes, const StageTexts& texts,
                                      bool remove_on_failure) {
  auto personal = app_config::ensure_personal_directories();
  if (!personal) return fail(std::move(personal.error()));
  fs::path dir = *personal / "config" / std::string(dir_name);
  if (auto made = agent::create_private_directories(dir); !made) {
    return fail(std::string(texts.directory) + made.error());
  }
  fs::path path = dir / staged_file_name(stem);
  // O_EXCL makes a name that already exists an error, so an earlier staged text is never
  // overwritten.
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(std::string(texts.file) + io_error_text(errno));
  if (auto written = write_and_sync(fd.get(), bytes); !written) {
    if (remove_on_failure) {
      std::error_code ignored;
      // The removal's own error is dropped so that the write error is the one reported.
      fs::remove(path, ignored);
    }
    return fail(std::string(texts.file) + written.error());
  }
  return StagedFile{path, utf8_lossy(path.native())};
}

}  // namespace wf::social
