/*
 * Starts and stops a small background daemon that answers for one pool membership on its Unix
 * socket. Starting looks the membership up, returns at once if a daemon already answers, and
 * otherwise listens first, forks a detached process that serves, and polls until it replies. Both
 * sides exchange one line of JSON each way per connection: ask_socket is the client,
 * answer_connection the server. The StandinDaemon is shared by the connection threads, and its
 * shut_down state ends the serving loop.
 */
#include "standin_membership.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "config/memberships_registry.hpp"
#include "core/json_text.hpp"
#include "core/unique_fd.hpp"
#include "standin_daemon.hpp"

namespace wf::standin {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checked before each read, so a line can run over this by almost one 4096-byte buffer.
constexpr std::size_t request_limit = 1024 * 1024;
constexpr std::size_t answer_limit = 262144;

// The path must fit with its terminating NUL: with the 108 bytes Linux gives sun_path, 107
// characters pass and 108 give nothing.
std::optional<sockaddr_un> address_of(const fs::path& path) {
  sockaddr_un address{};
  if (path.native().size() >= sizeof(address.sun_path)) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// One request line to a daemon socket and its answer line, or nothing when none answers.
std::optional<json::Value> ask_socket(const fs::path& path, const json::Value& request) {
  auto address = address_of(path);
  if (!address) return std::nullopt;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // A socket file left behind by a dead daemon refuses the connection, so it counts as no answer.
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address),
                       sizeof(*address)) != 0) {
    return std::nullopt;
  }
  if (!write_all(fd.get(), json::compact(request) + "\n", WriteBy::send)) return std::nullopt;
  ::shutdown(fd.get(), SHUT_WR);
  auto text = read_up_to(fd.get(), answer_limit);
  if (!text) return std::nullopt;
  auto parsed = json::parse(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

json::Value control(const char* verb) {
  return json::Value{{"schemaVersion", "zelph.agent-control/1"}, {"verb", verb}};
}

// Gives a listening descriptor that the caller must close, or -1. Call it only once nobody answers
// at the path, as whatever socket file is there gets removed.
int listen_at(const fs::path& path) {
  std::error_code ignored;
  // The mode is set just when the directory was newly made; one that existed keeps its own.
  if (fs::create_directories(path.parent_path(), ignored)) ::chmod(path.parent_path().c_str(), 0700);
  // bind fails on a name that exists, even if no process listens there any more.
  fs::remove(path, ignored);
  auto address = address_of(path);
  if (!address) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 || ::chmod(path.c_str(), 0600) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One connection: one request line in, one answer line out.
void answer_connection(StandinDaemon& daemon, int raw) {
  UniqueFd fd(raw);
  std::string line;
  char buffer[4096];
  while (line.find('\n') == std::string::npos && line.size() < request_limit) {
    ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  // Whatever follows the first newline is dropped. A request that ended without a newline is still
  // parsed as it stands.
  if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  auto request = json::parse(line);
  const json::Value answer =
      request ? daemon.answer(*request) : refusal("malformed_control_request", "the request is not JSON");
  (void)write_all(fd.get(), json::compact(answer) + "\n", WriteBy::send);
}

// The daemon's life in the detached child: serve until "shutdown" or until the home socket
// is gone. Connections are answered on threads of their own, as a chat poll may come while a
// status read is answered.
[[noreturn]] void serve(int listener, const fs::path& socket, const fs::path& home_socket,
                        MachineIdentity identity) {
  StandinDaemon daemon(std::move(identity));
  std::atomic<int> connections{0};
  while (!daemon.shut_down()) {
    std::error_code missing;
    if (!home_socket.empty() && !fs::exists(home_socket, missing)) break;
    // The 200 ms limit makes the loop look again at the shutdown state and the home socket about
    // five times a second, even when nobody connects.
    pollfd fds[1] = {{listener, POLLIN, 0}};
    int n = ::poll(fds, 1, 200);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) continue;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the thread starts, so that the wait at the end cannot miss a thread that has
    // not run yet.
    connections++;
    std::thread([&daemon, &connections, fd] {
      answer_connection(daemon, fd);
      connections--;
    }).detach();
  }
  ::close(listener);
  std::error_code ignored;
  fs::remove(socket, ignored);
  // Gives open connections up to about a second (50 times 20 ms) to finish, among them the one
  // that asked for the shutdown.
  for (int i = 0; i < 50 && connections.load() > 0; ++i) std::this_thread::sleep_for(20ms);
  // Ends the process without running destructors, so threads still at work never see `daemon`
  // destroyed under them.
  std::_Exit(0);
}

// The friend's pool's node and pool, told apart from this machine's own.
MachineIdentity friends_identity(const memberships::MembershipEntry& entry) {
  MachineIdentity identity;
  // An entry without a joined node id gets this fixed one, the same on each start.
  identity.node_id = entry.joinedNodeId.value_or("9b7e2c41-5d3a-4f1e-8c2b-0a6d4e8f1c37");
  identity.pool_id = entry.id;
  identity.hub_url = entry.hubUrl;
  identity.chat_voice = friends_pool_voice;
  return identity;
}

}  // namespace

int start_membership_daemon(const std::string& id) {
  auto entry = memberships::membership_entry(id);
  if (!entry) {
    std::cerr << "the stand-in activation finds no membership " << id << ": " << entry.error()
              << "\n";
    return 1;
  }
  const fs::path socket = entry->socketPath;
  if (ask_socket(socket, control("status"))) return 0;  // already up
  const char* home = std::getenv("ZELPH_HOME_MEMBERSHIP_SOCKET_PATH");
  const fs::path home_socket = home == nullptr ? fs::path() : fs::path(home);
  // Listening before the fork lets this process report a failure itself, and early connections
  // queue until the child accepts them.
  int listener = listen_at(socket);
  if (listener < 0) {
    std::cerr << "the stand-in activation cannot listen at " << socket.string() << ": "
              << std::strerror(errno) << "\n";
    return 1;
  }
  // Detached twice over, so that nothing waits for the daemon and the tool's caller, which
  // reads the tool's output to its end, is not held by streams the daemon kept open.
  pid_t child = ::fork();
  if (child < 0) {
    ::close(listener);
    std::cerr << "the stand-in activation cannot start the daemon: " << std::strerror(errno)
              << "\n";
    return 1;
  }
  if (child == 0) {
    ::setsid();
    // The first child leaves at once, also when this fork fails; the parent then notices by
    // getting no answer below.
    if (::fork() != 0) std::_Exit(0);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int stream = 0; stream < 3; ++stream) ::dup2(null, stream);
    // The listener alone stays open beside the streams.
    if (listener != 3 && ::dup2(listener, 3) < 0) std::_Exit(1);
    // With the listener at 3, closing from 4 upwards drops its old descriptor and the others
    // inherited from the caller.
    listener = 3;
    ::close_range(4, ~0U, 0);
    ::signal(SIGPIPE, SIG_IGN);
    serve(listener, socket, home_socket, friends_identity(*entry));
  }
  ::close(listener);
  // Reaps the first child, which exits right after its own fork, so this wait is short.
  int ignored = 0;
  ::waitpid(child, &ignored, 0);
  // Up to 100 tries with 20 ms between them, so about two seconds before giving up.
  for (int i = 0; i < 100; ++i) {
    if (ask_socket(socket, control("status"))) return 0;
    std::this_thread::sleep_for(20ms);
  }
  std::cerr << "the stand-in membership daemon did not answer at " << socket.string() << "\n";
  return 1;
}

// An unknown membership or a daemon that is not running is passed over silently. Returning does
// not mean the process has ended, since its loop still has to notice the shutdown.
void stop_membership_daemon(const std::string& id) {
  auto entry = memberships::membership_entry(id);
  if (!entry) return;
  (void)ask_socket(entry->socketPath, control("shutdown"));
}

}  // namespace wf::standin
