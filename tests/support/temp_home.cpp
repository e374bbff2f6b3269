/*
 * Builds a private directory tree for a test and points the process environment into it. The
 * TempHome constructor makes the directories before it sets the variables that name them, and
 * those changes go through ScopedEnv, which notes each variable's earlier value before the first
 * change. On destruction the tree is removed first, in the destructor's body; the old environment
 * returns afterwards, when the ScopedEnv member is destroyed.
 */
#include "support/temp_home.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace wf::test {
namespace {

// Takes the error code from errno as it stands when the exception is built.
[[noreturn]] void fail_setup(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void make_dir(const std::filesystem::path& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) fail_setup("mkdir " + path.string());
  // The creation mode passes through the umask; the asked mode is meant exactly.
  if (::chmod(path.c_str(), mode) != 0) fail_setup("chmod " + path.string());
}

}  // namespace

ScopedEnv::~ScopedEnv() {
  // An empty optional means the variable did not exist and is unset again; one that existed with
  // an empty value is set back to empty.
  for (const auto& [name, value] : m_saved) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::remember(const std::string& name) {
  // Only the value from before the first change counts: after A is set to B and then to C, the
  // destructor restores A.
  if (m_saved.count(name)) return;
  const char* old = std::getenv(name.c_str());
  // The text is copied because a later setenv may invalidate the pointer getenv gave.
  m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

TempHome::TempHome() {
  // The directory is made under the temporary directory this process started with (or one
  // an enclosing TempHome set), never under a fixed shared name.
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one. mkdtemp replaces the six X characters in this
  // string itself, so afterwards it holds the real path.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/wf-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) fail_setup("mkdtemp " + pattern);
  m_root = pattern;
  make_dir(home(), 0755);
  make_dir(data_dir(), 0755);
  make_dir(runtime_dir(), 0700);
  make_dir(tmp_dir(), 0755);
  make_dir(bin_dir(), 0755);
  m_env.set("HOME", home().string());
  m_env.set("XDG_DATA_HOME", data_dir().string());
  m_env.set("XDG_RUNTIME_DIR", runtime_dir().string());
  m_env.set("TMPDIR", tmp_dir().string());
}

TempHome::~TempHome() {
  std::error_code ec;
  // The error_code form reports failure without throwing, which a destructor must not do; what
  // cannot be removed stays behind.
  std::filesystem::remove_all(m_root, ec);
}

std::filesystem::path TempHome::write_script(std::string_view name, std::string_view body) const {
  return test::write_script(bin_dir(), name, body);
}

void TempHome::prepend_path(const std::filesystem::path& dir) {
  const char* old = std::getenv("PATH");
  std::string value = dir.string();
  // With PATH unset or empty no colon is added, since an empty element would mean the current
  // directory. Putting /t/bin before /usr/bin gives /t/bin:/usr/bin.
  if (old && *old) value += std::string(":") + old;
  m_env.set("PATH", value);
}

std::filesystem::path write_script(const std::filesystem::path& dir, std::string_view name,
                                   std::string_view body) {
  const auto path = dir / std::string(name);
  std::string text(body);
  // Searching backwards from position 0 can match only at the start, so "echo 1000" gains the
  // shell line while a body with its own interpreter is kept.
  if (text.rfind("#!", 0) != 0) text = "#!/bin/sh\n" + text;
  // Written under another name and renamed into place: a descriptor open for writing on the
  // script itself, inherited by a child started meanwhile, would make running it fail with
  // "Text file busy".
  const auto partial = dir / (std::string(name) + ".partial");
  write_file(partial, text, 0755);
  // The mode given to open is cut by the umask and ignored for a leftover partial file, so it is
  // set again here.
  if (::chmod(partial.c_str(), 0755) != 0) fail_setup("chmod " + partial.string());
  if (::rename(partial.c_str(), path.c_str()) != 0) fail_setup("rename " + path.string());
  return path;
}

void write_file(const std::filesystem::path& path, std::string_view content, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) fail_setup("open " + path.string());
  while (!content.empty()) {
    // One write may take only part of the content; the loop drops what was written and goes on
    // with the rest.
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      fail_setup("write " + path.string());
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

std::string read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened reads the same as an empty one.
  if (fd < 0) return {};
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  // The mask keeps the setuid, setgid and sticky bits with the permissions and drops the file
  // type. A failed lstat also gives 0, like a file with mode 0000.
  return st.st_mode & 07777;
}

}  // namespace wf::test
