#include "agent/control_client.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "agent/control_peer.hpp"
#include "config/app_config.hpp"
#include "core/io_error.hpp"
#include "core/unique_fd.hpp"
#include "core/white_space.hpp"
#include "core/utf8_text.hpp"

namespace wf::agent {
namespace {

constexpr Timeout send_timeout = Timeout::secs(5);

constexpr std::string_view unreachable_prefix = "the daemon control socket is unreachable: ";

std::string unreachable(std::string_view why) {
  std::string out(unreachable_prefix);
  out += why;
  return out;
}

Status set_timeout(int fd, int option, Timeout t) {
  if (t.seconds == 0 && t.nanos == 0) return fail("cannot set a 0 duration timeout");
  timeval tv{};
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<time_t>::max());
  tv.tv_sec = static_cast<time_t>(t.seconds > largest ? largest : t.seconds);
  tv.tv_usec = static_cast<suseconds_t>(t.nanos / 1000);
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return fail(io_error_text(errno));
  return {};
}

// One line of at most control_answer_limit bytes in total: up to and including the first
// line feed, or whatever came before the limit or the end of the stream.
Result<std::string> read_line(int fd) {
  std::string line;
  char buf[8192];
  while (line.size() < control_answer_limit) {
    std::size_t want = std::min(sizeof buf, control_answer_limit - line.size());
    ssize_t n = ::recv(fd, buf, want, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_text(errno));
    }
    if (n == 0) break;
    // Whatever came after the line feed is dropped with the connection.
    const void* nl = std::memchr(buf, '\n', static_cast<std::size_t>(n));
    if (nl != nullptr) {
      line.append(buf, static_cast<std::size_t>(static_cast<const char*>(nl) - buf) + 1);
      break;
    }
    line.append(buf, static_cast<std::size_t>(n));
  }
  if (!valid_utf8(line)) return fail("stream did not contain valid UTF-8");
  return line;
}

}  // namespace

Result<uid_t> socket_peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return fail(io_error_text(errno));
  return cred.uid;
}

json::Value control_request(std::string_view verb) {
  return json::Value{{"schemaVersion", std::string(control_schema)}, {"verb", std::string(verb)}};
}

Result<json::Value> control_request_checked(const std::filesystem::path& socket_path,
                                            json::Value request, Timeout receive_timeout,
                                            const PeerRule& rule) {
  UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return fail(unreachable(io_error_text(errno)));

  const std::string& path = socket_path.native();
  if (path.find('\0') != std::string::npos) {
    return fail(unreachable("paths must not contain interior null bytes"));
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    return fail(unreachable("path must be shorter than SUN_LEN"));
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  auto addr_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  // A daemon that is alive but does not accept (its queue full, stopped, overloaded) would
  // hold a blocking connect for good. On a Unix stream socket the connect waits for room in
  // the listener's queue for at most the send time-out, and then fails as unreachable with
  // "Resource temporarily unavailable", so the send time-out is set before connecting.
  if (auto s = set_timeout(sock.get(), SO_SNDTIMEO, send_timeout); !s) {
    return fail(unreachable(s.error()));
  }
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), addr_len) != 0) {
    return fail(unreachable(io_error_text(errno)));
  }

  auto peer = rule.peer_uid(sock.get());
  if (!peer) return fail(unreachable(peer.error()));
  if (*peer != rule.self && *peer != 0) return fail(unreachable(foreign_daemon_text));

  if (auto s = set_timeout(sock.get(), SO_RCVTIMEO, receive_timeout); !s) return fail(s.error());
  if (auto s = set_timeout(sock.get(), SO_SNDTIMEO, send_timeout); !s) return fail(s.error());

  UniqueFd writer(::fcntl(sock.get(), F_DUPFD_CLOEXEC, 3));
  if (writer.get() < 0) return fail(io_error_text(errno));

  std::string line = json::compact(request);
  line += '\n';
  if (auto s = write_all(writer.get(), line, WriteBy::send); !s) return fail(s.error());

  auto answer = read_line(sock.get());
  if (!answer) return fail(answer.error());
  auto parsed = json::parse(trim_white_space(*answer));
  if (!parsed) return fail("control response was not JSON");
  return std::move(*parsed);
}

Result<json::Value> control_request_at(const std::filesystem::path& socket_path,
                                       json::Value request, Timeout receive_timeout) {
  return control_request_checked(socket_path, std::move(request), receive_timeout, PeerRule{});
}

Result<json::Value> control_request_with_timeout(json::Value request, Timeout receive_timeout) {
  auto path = app_config::control_socket_path();
  if (!path) return fail(path.error());
  return control_request_at(*path, std::move(request), receive_timeout);
}

Result<json::Value> control_update_verb(std::string_view verb) {
  return control_request_with_timeout(control_request(verb), Timeout::secs(5));
}

}  // namespace wf::agent
