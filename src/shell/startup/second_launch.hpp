#pragma once
// The second-launch socket: how a later launch hands its request to the running copy.
//
// The running copy listens on a Unix socket in the person's private runtime directory,
// $XDG_RUNTIME_DIR/wendlefax-app-second-launch.sock (mode 0600). A later copy connects,
// sends one two-byte request and waits for the two bytes "Y\n", which the running copy sends
// only after it carried the request out:
//
//   "S\n"  show the main window (the launch carried no link)
//   "O\n"  follow a link to the main page
//   "N\n"  follow a link to the notifications panel
//
// Anything else (a stranger's connection, a slow or silent client, another request) is closed
// without a word. Only a peer whose user id is the person's own is served: the socket's mode
// keeps others out on a sane system, and the peer check holds even where it does not.
//
//   // the running copy, in its setup hook:
//   second_launch::platform::start([](Request r) { ... act ... });
//   // at exit:
//   second_launch::platform::abort_listener();
//   // a second copy:
//   Status sent = second_launch::request_running_copy("S\n");
//
// The listener runs as one long-lived task on the shell's task runtime and serves connections
// strictly one after another.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace wf {
class TaskRuntime;
}

namespace wf::shell::second_launch {

inline constexpr std::string_view socket_name = "wendlefax-app-second-launch.sock";
inline constexpr std::string_view answer_yes = "Y\n";

inline constexpr std::string_view no_runtime_dir_text = "private runtime directory unavailable";
inline constexpr std::string_view not_private_dir_text = "runtime directory is not private";
inline constexpr std::string_view no_identity_text = "login identity unavailable";
inline constexpr std::string_view path_occupied_text = "app listener path is occupied";
inline constexpr std::string_view listener_not_private_text = "app listener is not private";
inline constexpr std::string_view listener_refused_text = "app listener refused request";
inline constexpr std::string_view listener_failed_line =
    "Wendlefax could not start its second-launch listener";

// What a request asks the running copy to do.
enum class Request { show, open_main, open_notifications };

// The request for its two bytes, or nothing for any other pair.
std::optional<Request> request_from_bytes(std::string_view bytes);

// The client of a second copy: sends the two request bytes to the running copy and succeeds
// only when it answered "Y\n". The socket must be a socket of mode exactly 0600 owned by this
// user; read and write time-outs are 1 second each.
Status request_running_copy(std::string_view request);
// The same at a given socket path, for this user id (nothing: unknown, which matches nobody).
Status request_running_copy_at(const std::filesystem::path& path, std::string_view request,
                               std::optional<std::uint32_t> uid);

namespace platform {

// $XDG_RUNTIME_DIR/wendlefax-app-second-launch.sock, accepted only when the runtime directory
// is an absolute path naming a real directory (not a link to one) owned by this user with
// permission bits exactly 0700.
Result<std::filesystem::path> socket_path();
// The same with the inputs given: the variable's raw bytes (nothing: unset) and the user id
// (nothing: unknown).
Result<std::filesystem::path> socket_path_for(const std::optional<std::string>& runtime_dir,
                                              std::optional<std::uint32_t> uid);

// Remembers the socket file this copy bound (its device and inode) and removes it when the
// guard ends, but only while the path still names that very socket: a socket another copy
// bound there since is left alone. Every error is ignored.
class SocketGuard {
 public:
  SocketGuard(std::filesystem::path path, std::uint64_t device, std::uint64_t inode)
      : m_path(std::move(path)), m_device(device), m_inode(inode) {}
  SocketGuard(SocketGuard&& other) noexcept;
  SocketGuard& operator=(SocketGuard&&) = delete;
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;
  ~SocketGuard();

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
  std::uint64_t m_device = 0;
  std::uint64_t m_inode = 0;
  bool m_armed = true;
};

// A bound, listening, non-blocking socket with its guard and the user id its peers must have.
struct ListeningSocket {
  UniqueFd fd;
  SocketGuard guard;
  std::uint32_t uid = 0;
};

// Binds the listening socket at the path: a stale socket of this user there is replaced;
// anything else there fails with "app listener path is occupied". The file gets mode 0600.
Result<ListeningSocket> bind_listening_socket(const std::filesystem::path& path,
                                              std::optional<std::uint32_t> uid);

// Carries one request out; called on the listener's thread, and it returns once the request
// was carried out (or handed to the main loop).
using Act = std::function<void(Request)>;

// The handle of a running listener task. Dropping it leaves the task running; abort() ends
// it, closes the listening socket and drops its guard before it returns.
class ListenerHandle {
 public:
  ListenerHandle() = default;
  ListenerHandle(ListenerHandle&&) noexcept = default;
  ListenerHandle& operator=(ListenerHandle&&) noexcept = default;
  ListenerHandle(const ListenerHandle&) = delete;
  ListenerHandle& operator=(const ListenerHandle&) = delete;

  void abort();
  // True once the task has ended, whether aborted or by its own error.
  bool finished() const;

  struct State;  // shared with the task

 private:
  friend ListenerHandle start_listener(ListeningSocket socket, Act act, TaskRuntime& runtime);
  explicit ListenerHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}
  std::shared_ptr<State> m_state;
};

// Starts the listener task on the runtime. Fails only when the abort channel cannot be made.
ListenerHandle start_listener(ListeningSocket socket, Act act, TaskRuntime& runtime);

// LISTENER: the handle of this process's listener task, or none.
struct ListenerSlot {
  std::mutex lock;
  std::optional<ListenerHandle> handle;
};
extern ListenerSlot LISTENER;

// The setup hook's first step: finds the socket path, binds it and starts the listener on
// the shared runtime, storing its handle in LISTENER (a listener already there is aborted).
// Any failure prints "Wendlefax could not start its second-launch listener" on standard error
// and answers false; the copy then runs without a listener.
bool start(Act act);

// The exit event's part: takes the handle out of LISTENER and aborts the task, which removes
// the socket file when it is still the one this copy bound.
void abort_listener();

}  // namespace platform

}  // namespace wf::shell::second_launch
