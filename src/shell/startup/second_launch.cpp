#include "shell/startup/second_launch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/failure_log.hpp"
#include "core/child_process.hpp"
#include "core/io_error.hpp"
#include "core/task_runtime.hpp"
#include "shell/startup/start_up.hpp"

namespace wf::shell::second_launch {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto exchange_deadline = std::chrono::seconds(1);
constexpr std::uint32_t unknown_uid = std::numeric_limits<std::uint32_t>::max();
// How long an abort waits for the task to close its socket; the task looks at the abort
// channel in every wait, so only an action that hangs can make it wait this long.
constexpr auto abort_wait = std::chrono::seconds(3);

std::string last_error_text() { return io_error_text(errno); }

// XDG_RUNTIME_DIR as raw bytes; nothing when it is unset.
std::optional<std::string> runtime_dir_variable() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.find('\0') != std::string::npos) {
    return fail("paths must not contain interior null bytes");
  }
  sockaddr_un address{};
  if (text.size() >= sizeof(address.sun_path)) return fail("path must be shorter than SUN_LEN");
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Milliseconds left until the deadline, rounded up so that a wait never ends early; 0 once
// it has passed.
int millis_left(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(
      std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

std::optional<Request> request_from_bytes(std::string_view bytes) {
  if (bytes == "S\n") return Request::show;
  if (bytes == "O\n") return Request::open_main;
  if (bytes == "N\n") return Request::open_notifications;
  return std::nullopt;
}

Status request_running_copy(std::string_view request) {
  const std::optional<std::string> runtime_dir = runtime_dir_variable();
  // Asked once: the same id serves the directory's check and the socket's.
  const std::optional<std::uint32_t> uid = runtime_dir ? current_uid() : std::nullopt;
  auto path = platform::socket_path_for(runtime_dir, uid);
  if (!path) return fail(std::move(path.error()));
  return request_running_copy_at(*path, request, uid);
}

Status request_running_copy_at(const std::filesystem::path& path, std::string_view request,
                               std::optional<std::uint32_t> uid) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(last_error_text());
  if (!S_ISSOCK(info.st_mode) || (info.st_mode & 07777) != 0600 ||
      info.st_uid != uid.value_or(unknown_uid) || !uid) {
    return fail(std::string(listener_not_private_text));
  }

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(last_error_text());
  auto address = socket_address(path);
  if (!address) return fail(std::move(address.error()));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return fail(last_error_text());
  }
  const timeval limit{1, 0};
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) != 0 ||
      ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0) {
    return fail(last_error_text());
  }

  if (auto sent = write_all(fd.get(), request, WriteBy::send); !sent) return sent;

  char answer[2];
  std::size_t got = 0;
  while (got < sizeof(answer)) {
    ssize_t n = ::recv(fd.get(), answer + got, sizeof(answer) - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(last_error_text());
    if (n == 0) return fail("failed to fill whole buffer");
    got += static_cast<std::size_t>(n);
  }
  if (std::string_view(answer, sizeof(answer)) != answer_yes) {
    return fail(std::string(listener_refused_text));
  }
  return {};
}

namespace platform {

Result<std::filesystem::path> socket_path() {
  const std::optional<std::string> runtime_dir = runtime_dir_variable();
  // The user id is asked only when the variable is set, as the checks need it.
  return socket_path_for(runtime_dir, runtime_dir ? current_uid() : std::nullopt);
}

Result<std::filesystem::path> socket_path_for(const std::optional<std::string>& runtime_dir,
                                              std::optional<std::uint32_t> uid) {
  if (!runtime_dir) return fail(std::string(no_runtime_dir_text));
  struct stat info {};
  if (::lstat(runtime_dir->c_str(), &info) != 0) return fail(last_error_text());
  if (!uid) return fail(std::string(no_identity_text));
  const bool is_private = !runtime_dir->empty() && runtime_dir->front() == '/' &&
                          S_ISDIR(info.st_mode) && info.st_uid == *uid &&
                          (info.st_mode & 07777) == 0700;
  if (!is_private) return fail(std::string(not_private_dir_text));
  return std::filesystem::path(*runtime_dir) / socket_name;
}

SocketGuard::SocketGuard(SocketGuard&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_device(other.m_device),
      m_inode(other.m_inode),
      m_armed(std::exchange(other.m_armed, false)) {}

SocketGuard::~SocketGuard() {
  if (!m_armed) return;
  struct stat info {};
  if (::lstat(m_path.c_str(), &info) != 0) return;
  if (S_ISSOCK(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == m_device &&
      static_cast<std::uint64_t>(info.st_ino) == m_inode) {
    ::unlink(m_path.c_str());
  }
}

Result<ListeningSocket> bind_listening_socket(const std::filesystem::path& path,
                                              std::optional<std::uint32_t> uid) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    // Only a socket of this user is a stale listener of an earlier run; anything else at the
    // path belongs to someone else and is left as it is.
    if (!S_ISSOCK(info.st_mode) || info.st_uid != uid.value_or(unknown_uid)) {
      return fail(std::string(path_occupied_text));
    }
    if (::unlink(path.c_str()) != 0) return fail(last_error_text());
  } else if (errno != ENOENT) {
    return fail(last_error_text());
  }

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(last_error_text());
  auto address = socket_address(path);
  if (!address) return fail(std::move(address.error()));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      ::listen(fd.get(), SOMAXCONN) != 0 || ::chmod(path.c_str(), 0600) != 0) {
    return fail(last_error_text());
  }
  if (::lstat(path.c_str(), &info) != 0) return fail(last_error_text());
  SocketGuard guard(path, static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino));

  // From here a failure drops the guard, which removes the socket file again.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail(last_error_text());
  }
  if (!uid) return fail(std::string(no_identity_text));
  return ListeningSocket{std::move(fd), std::move(guard), *uid};
}

struct ListenerHandle::State {
  UniqueFd wake;  // an event counter; readable once the task is asked to end
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
};

namespace {

enum class Wait { ready, timed_out, aborted, failed };

// Waits until the descriptor is ready for the events, the deadline passes, or the task is
// asked to end.
Wait wait_for(int fd, short events, int wake, Clock::time_point deadline) {
  for (;;) {
    const int left = millis_left(deadline);
    if (left == 0) return Wait::timed_out;
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    const int n = ::poll(fds, 2, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::failed;
    if (fds[1].revents != 0) return Wait::aborted;
    if (fds[0].revents != 0) return Wait::ready;
  }
}

bool peer_is(int fd, std::uint32_t uid) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof(ucred) && credentials.uid == uid;
}

// One exchange on an accepted connection. Answers false only when the task was asked to end;
// every other way out simply closes the connection.
bool serve(const UniqueFd& connection, std::uint32_t uid, const Act& act, int wake) {
  if (!peer_is(connection.get(), uid)) return true;

  auto deadline = Clock::now() + exchange_deadline;
  char bytes[2];
  std::size_t got = 0;
  while (got < sizeof(bytes)) {
    switch (wait_for(connection.get(), POLLIN, wake, deadline)) {
      case Wait::aborted:
        return false;
      case Wait::timed_out:
      case Wait::failed:
        return true;
      case Wait::ready:
        break;
    }
    // Exactly what is missing of the two bytes is read; whatever follows stays unread.
    ssize_t n = ::recv(connection.get(), bytes + got, sizeof(bytes) - got, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return true;
    got += static_cast<std::size_t>(n);
  }
  auto request = request_from_bytes(std::string_view(bytes, sizeof(bytes)));
  if (!request) return true;

  act(*request);

  deadline = Clock::now() + exchange_deadline;
  std::size_t sent = 0;
  while (sent < answer_yes.size()) {
    switch (wait_for(connection.get(), POLLOUT, wake, deadline)) {
      case Wait::aborted:
        return false;
      case Wait::timed_out:
      case Wait::failed:
        return true;
      case Wait::ready:
        break;
    }
    ssize_t n = ::send(connection.get(), answer_yes.data() + sent, answer_yes.size() - sent,
                       MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return true;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void run_listener(const std::shared_ptr<ListenerHandle::State>& state, ListeningSocket socket,
                  const Act& act) {
  const int wake = state->wake.get();
  for (;;) {
    pollfd fds[2] = {{socket.fd.get(), POLLIN, 0}, {wake, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
    UniqueFd connection(::accept4(socket.fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return;
    }
    if (!serve(connection, socket.uid, act, wake)) return;
  }
}

}  // namespace

void ListenerHandle::abort() {
  if (!m_state) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(m_state->wake.get(), &one, sizeof(one));
  std::unique_lock lock(m_state->lock);
  m_state->ended.wait_for(lock, abort_wait, [&] { return m_state->done; });
}

bool ListenerHandle::finished() const {
  if (!m_state) return true;
  std::lock_guard lock(m_state->lock);
  return m_state->done;
}

ListenerHandle start_listener(ListeningSocket socket, Act act, TaskRuntime& runtime) {
  auto state = std::make_shared<ListenerHandle::State>();
  state->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->wake) {
    // Without an abort channel the task could never be stopped; it is not started, and the
    // socket and its guard go now.
    std::lock_guard lock(state->lock);
    state->done = true;
    return ListenerHandle(state);
  }
  runtime.spawn([state, socket = std::move(socket), act = std::move(act)]() mutable {
    {
      // The socket and its guard end inside this scope, before the task reports its end, so
      // an abort that returns has seen the socket file removed.
      ListeningSocket owned = std::move(socket);
      try {
        run_listener(state, std::move(owned), act);
      } catch (...) {
        log_swallowed("second-launch listener: carrying out a request");
        // An action that threw ends the listener like any other failure.
      }
    }
    std::lock_guard lock(state->lock);
    state->done = true;
    state->ended.notify_all();
  });
  return ListenerHandle(state);
}

ListenerSlot LISTENER;

bool start(Act act) {
  // The user id is asked once (it runs a program) and serves both the path's checks and the
  // listener's.
  const std::optional<std::string> runtime_dir = runtime_dir_variable();
  const std::optional<std::uint32_t> uid = runtime_dir ? current_uid() : std::nullopt;
  auto path = socket_path_for(runtime_dir, uid);
  if (!path) {
    start_up::print_error_line(listener_failed_line);
    return false;
  }
  auto bound = bind_listening_socket(*path, uid);
  if (!bound) {
    start_up::print_error_line(listener_failed_line);
    return false;
  }
  ListenerHandle handle = start_listener(std::move(*bound), std::move(act), TaskRuntime::shared());
  if (handle.finished()) {
    start_up::print_error_line(listener_failed_line);
    return false;
  }
  std::optional<ListenerHandle> previous;
  {
    std::lock_guard lock(LISTENER.lock);
    previous = std::exchange(LISTENER.handle, std::move(handle));
  }
  if (previous) previous->abort();
  return true;
}

void abort_listener() {
  std::lock_guard lock(LISTENER.lock);
  if (LISTENER.handle) {
    LISTENER.handle->abort();
    LISTENER.handle.reset();
  }
}

}  // namespace platform

}  // namespace wf::shell::second_launch
