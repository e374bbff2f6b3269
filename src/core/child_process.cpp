#include "core/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/io_error.hpp"
#include "core/unique_fd.hpp"

extern char** environ;

namespace wf {
namespace {

constexpr std::size_t chunk_size = 64 * 1024;

// Moves a descriptor above the three standard numbers. When this process runs with a standard
// stream closed, a new pipe could otherwise land on 0, 1 or 2, and wiring the child's streams
// would overwrite one pipe end with another.
Result<UniqueFd> above_standard(int fd) {
  if (fd > 2) return UniqueFd(fd);
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  ::close(fd);
  if (moved < 0) return fail(io_error_text(saved));
  return UniqueFd(moved);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Both ends close on exec, so a child started by another thread at the same moment cannot
// inherit them and hold our pipe open.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(io_error_text(errno));
  auto r = above_standard(fds[0]);
  if (!r) {
    ::close(fds[1]);
    return fail(r.error());
  }
  auto w = above_standard(fds[1]);
  if (!w) return fail(w.error());
  return Pipe{std::move(*r), std::move(*w)};
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A bare program name is looked up on the child's PATH, as a shell would; a name with a slash
// is used as it is. Without PATH the system's default list applies.
Result<std::string> resolve_program(const std::string& program, const std::string* path_value) {
  if (program.empty()) return fail(io_error_text(ENOENT));
  if (program.find('/') != std::string::npos) return program;
  const std::string_view path = path_value ? std::string_view(*path_value) : "/bin:/usr/bin";
  int last_error = ENOENT;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    // An empty entry means the working directory.
    std::string candidate = end > start ? std::string(path.substr(start, end - start)) : ".";
    candidate.push_back('/');
    candidate.append(program);
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      last_error = EACCES;
    }
    start = end + 1;
  }
  return fail(io_error_text(last_error));
}

std::vector<std::string> child_environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (changes.find(name) != changes.end()) continue;
    out.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

// Writing into a pipe whose reader has gone raises SIGPIPE, which would end this whole
// process. While the child's input is written the signal is blocked for this thread only; a
// SIGPIPE raised meanwhile is taken off the pending set before the old mask returns, so the
// write just fails with EPIPE.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    m_was_pending = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    if (!m_was_pending) {
      sigset_t pending;
      sigemptyset(&pending);
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec zero{0, 0};
        while (sigtimedwait(&m_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t m_set;
  sigset_t m_old;
  bool m_was_pending = false;
};

// The started child until it has been reaped. Whatever way run_child leaves, the child's
// group is killed and the child reaped, so no process and no zombie outlives the call.
class Child {
 public:
  explicit Child(pid_t pid) : m_pid(pid) {
    // A descriptor that becomes readable when the child ends lets one poll() wait for output
    // and for the end together. Kernels without it are polled with a short tick instead.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) m_pidfd.reset(static_cast<int>(fd));
  }
  ~Child() {
    if (!m_status) {
      kill_group();
      wait(true);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int pidfd() const { return m_pidfd.get(); }
  const std::optional<int>& status() const { return m_status; }

  void kill_group() {
    // The group id is the child's pid and stays reserved while the child is unreaped or any
    // member of its group lives, so this cannot reach an unrelated process.
    if (!m_status) ::kill(-m_pid, SIGKILL);
  }

  // Collects the child's status when it has ended (or, blocking, once it ends).
  void wait(bool block) {
    if (m_status) return;
    int status = 0;
    for (;;) {
      const pid_t r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
      if (r == m_pid) {
        m_status = status;
        m_pidfd.reset();
        return;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno == ECHILD) {
        // Someone else reaped it (a process-wide SIGCHLD handler set to ignore); nothing is
        // left to wait for, and its status is lost.
        m_status = 0;
        m_lost = true;
        m_pidfd.reset();
      }
      return;
    }
  }
  bool status_lost() const { return m_lost; }

 private:
  pid_t m_pid;
  UniqueFd m_pidfd;
  std::optional<int> m_status;
  bool m_lost = false;
};

struct Capture {
  UniqueFd fd;
  std::string* text = nullptr;
  bool* truncated = nullptr;
  std::size_t limit = 0;

  void keep(const char* data, std::size_t n) {
    const std::size_t room = limit > text->size() ? limit - text->size() : 0;
    if (n > room) *truncated = true;
    text->append(data, n < room ? n : room);
  }

  // Reads once; closes the stream at its end or on an error.
  void read_once(char* buf) {
    for (;;) {
      const ssize_t n = ::read(fd.get(), buf, chunk_size);
      if (n > 0) {
        keep(buf, static_cast<std::size_t>(n));
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      fd.reset();
      return;
    }
  }

  // After the child has ended: takes what is in the pipe now, which includes everything the
  // child wrote, and stops. Programs it left in the background may go on writing; that is not
  // the child's output and is not waited for.
  void read_pending(char* buf) {
    if (!fd) return;
    int pending = 0;
    if (::ioctl(fd.get(), FIONREAD, &pending) != 0) pending = 0;
    std::size_t left = static_cast<std::size_t>(pending);
    while (left > 0) {
      const ssize_t n = ::read(fd.get(), buf, left < chunk_size ? left : chunk_size);
      if (n > 0) {
        keep(buf, static_cast<std::size_t>(n));
        left -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    fd.reset();
  }
};

Result<pid_t> spawn(const std::string& path, const ChildSpec& child_spec, const Pipe* input,
                      const Pipe& out, const Pipe& err) {
  std::vector<std::string> env_text = child_environment(child_spec.env);
  std::vector<char*> envp;
  envp.reserve(env_text.size() + 1);
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> arg_text;
  arg_text.reserve(child_spec.args.size() + 1);
  arg_text.push_back(child_spec.program);
  for (const auto& a : child_spec.args) arg_text.push_back(a);
  std::vector<char*> argv;
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) {
    posix_spawn_file_actions_adddup2(&actions, input->read.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that a time-out can end the child and everything it started;
  // default dispositions and an empty mask, so that what this process blocks or ignores
  // (SIGPIPE, say) does not leak into the program.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(io_error_text(rc));
  return pid;
}

// The program's path once the child's description passed its checks: no NUL byte anywhere, environment
// names that can be names, and a program found.
Result<std::string> checked_program(const ChildSpec& child_spec) {
  bool nul = has_nul(child_spec.program);
  for (const auto& a : child_spec.args) nul = nul || has_nul(a);
  for (const auto& [k, v] : child_spec.env) {
    nul = nul || has_nul(k) || (v && has_nul(*v));
    if (k.empty() || k.find('=') != std::string::npos) {
      return fail("invalid environment variable name `" + k + "`");
    }
  }
  if (nul) return fail("nul byte found in provided data");

  // The PATH the child will see is the one a bare name is looked up on.
  std::optional<std::string> path_value;
  if (auto it = child_spec.env.find("PATH"); it != child_spec.env.end()) {
    path_value = it->second;
  } else if (const char* p = std::getenv("PATH")) {
    path_value = std::string(p);
  }
  return resolve_program(child_spec.program, path_value ? &*path_value : nullptr);
}

}  // namespace

Result<ChildOutcome> run_child(const ChildSpec& child_spec) {
  auto resolved = checked_program(child_spec);
  if (!resolved) return fail(resolved.error());

  std::optional<Pipe> input;
  if (child_spec.stdin_data) {
    auto p = make_pipe();
    if (!p) return fail(p.error());
    input = std::move(*p);
  }
  auto out_pipe = make_pipe();
  if (!out_pipe) return fail(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return fail(err_pipe.error());

  std::optional<SigpipeBlock> sigpipe;
  if (child_spec.stdin_data) sigpipe.emplace();

  auto spawned = spawn(*resolved, child_spec, input ? &*input : nullptr, *out_pipe, *err_pipe);
  if (!spawned) return fail(spawned.error());
  Child child(*spawned);
  const auto started = std::chrono::steady_clock::now();

  // The child's ends belong to the child now; holding them would keep our reads from ever
  // seeing the end of its output.
  ChildOutcome outcome;
  out_pipe->write.reset();
  err_pipe->write.reset();
  Capture streams[2] = {
      Capture{std::move(out_pipe->read), &outcome.out, &outcome.out_truncated,
              child_spec.capture_limit},
      Capture{std::move(err_pipe->read), &outcome.err, &outcome.err_truncated,
              child_spec.capture_limit},
  };
  for (auto& s : streams) set_nonblocking(s.fd.get());

  UniqueFd in;
  std::string_view to_write;
  if (input) {
    input->read.reset();
    in = std::move(input->write);
    to_write = *child_spec.stdin_data;
    if (to_write.empty()) {
      in.reset();
    } else {
      set_nonblocking(in.get());
    }
  }

  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (child_spec.timeout) deadline = started + *child_spec.timeout;

  std::vector<char> buffer(chunk_size);
  for (;;) {
    if (child.status()) break;

    int wait_ms = child.pidfd() >= 0 ? -1 : 50;
    if (deadline) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= *deadline) {
        child.kill_group();
        outcome.timed_out = true;
        child.wait(true);
        break;
      }
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
      const int left_ms = left > 60'000 ? 60'000 : static_cast<int>(left);
      wait_ms = wait_ms < 0 ? left_ms : std::min(wait_ms, left_ms);
    }

    pollfd fds[4];
    int count = 0;
    int at_out = -1, at_err = -1, at_in = -1, at_pid = -1;
    if (streams[0].fd) {
      at_out = count;
      fds[count++] = pollfd{streams[0].fd.get(), POLLIN, 0};
    }
    if (streams[1].fd) {
      at_err = count;
      fds[count++] = pollfd{streams[1].fd.get(), POLLIN, 0};
    }
    if (in) {
      at_in = count;
      fds[count++] = pollfd{in.get(), POLLOUT, 0};
    }
    if (child.pidfd() >= 0) {
      at_pid = count;
      fds[count++] = pollfd{child.pidfd(), POLLIN, 0};
    }

    const int ready = ::poll(fds, static_cast<nfds_t>(count), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Nothing sensible is left to wait on; the child is ended rather than left behind.
      const int saved = errno;
      child.kill_group();
      child.wait(true);
      return fail(io_error_text(saved));
    }

    if (at_out >= 0 && fds[at_out].revents != 0) streams[0].read_once(buffer.data());
    if (at_err >= 0 && fds[at_err].revents != 0) streams[1].read_once(buffer.data());
    if (at_in >= 0 && fds[at_in].revents != 0) {
      for (;;) {
        const std::size_t n = to_write.size() < chunk_size ? to_write.size() : chunk_size;
        const ssize_t w = ::write(in.get(), to_write.data(), n);
        if (w > 0) {
          to_write.remove_prefix(static_cast<std::size_t>(w));
          if (to_write.empty()) in.reset();
          break;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The child closed its input (EPIPE) or the pipe failed: the rest is not wanted.
        in.reset();
        break;
      }
    }
    if (at_pid < 0 || fds[at_pid].revents != 0) child.wait(false);
  }

  in.reset();
  for (auto& s : streams) s.read_pending(buffer.data());

  const int status = *child.status();
  if (child.status_lost()) {
    outcome.exited = false;
  } else if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

RunningChild::RunningChild(pid_t pid) : m_pid(pid), m_reaped(false) {
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) m_pidfd.reset(static_cast<int>(fd));
}

RunningChild::~RunningChild() {
  if (!m_reaped) (void)exited();
}

Result<bool> RunningChild::exited() {
  if (m_reaped) return true;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
      m_reaped = true;
      m_pidfd.reset();
      return true;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    return fail(io_error_text(errno));
  }
}

Status RunningChild::kill() {
  if (m_reaped) return {};
  if (m_pidfd) {
    if (::syscall(SYS_pidfd_send_signal, m_pidfd.get(), SIGKILL, nullptr, 0) == 0) return {};
    if (errno != ENOSYS) return fail(io_error_text(errno));
  }
  if (::kill(m_pid, SIGKILL) != 0) return fail(io_error_text(errno));
  return {};
}

Status RunningChild::wait() {
  if (m_reaped) return {};
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, 0);
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
      m_reaped = true;
      m_pidfd.reset();
      return {};
    }
    if (r < 0 && errno == EINTR) continue;
    return fail(io_error_text(errno));
  }
}

Result<PipedChild> start_piped_child(const ChildSpec& child_spec) {
  auto resolved = checked_program(child_spec);
  if (!resolved) return fail(resolved.error());
  auto in_pipe = make_pipe();
  if (!in_pipe) return fail(in_pipe.error());
  auto out_pipe = make_pipe();
  if (!out_pipe) return fail(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return fail(err_pipe.error());
  auto spawned = spawn(*resolved, child_spec, &*in_pipe, *out_pipe, *err_pipe);
  if (!spawned) return fail(spawned.error());
  // The child's ends belong to the child now; holding them would keep the reads here from
  // ever seeing the end of its output, and the child from seeing the end of its input.
  PipedChild started{RunningChild(*spawned), std::move(in_pipe->write), std::move(out_pipe->read),
                     std::move(err_pipe->read)};
  return started;
}

Status write_child_input(int fd, std::string_view bytes) {
  SigpipeBlock sigpipe;
  return write_all(fd, bytes);
}

}  // namespace wf
