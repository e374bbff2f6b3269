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
#include "core/utf8_text.hpp"

namespace wf::agent {
namespace {

constexpr std::string_view unreachable_prefix = "the daemon control socket is unreachable: ";

// Closes a descriptor on every path out of an exchange.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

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

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a daemon that went away must give an error, not end this process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_text(errno));
    }
    if (n == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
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

// The white space a daemon may put around its answer: every Unicode White_Space character,
// so a line that ends "\r\n" or starts with blanks still parses.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto tail = s.substr(i);
  static constexpr std::string_view wide[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                              "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                              "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto w : wide) {
    if (tail.starts_with(w)) return w.size();
  }
  // U+2000 to U+200A.
  if (tail.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(tail[1]) == 0x80 &&
      static_cast<unsigned char>(tail[2]) >= 0x80 && static_cast<unsigned char>(tail[2]) <= 0x8A) {
    return 3;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    auto n = white_space_at(s, start);
    if (n == 0) break;
    start += n;
  }
  s.remove_prefix(start);
  // From the end: step back over one character at a time (the text is valid UTF-8).
  while (!s.empty()) {
    std::size_t begin = s.size() - 1;
    while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
    auto n = white_space_at(s, begin);
    if (n == 0 || begin + n != s.size()) break;
    s.remove_suffix(n);
  }
  return s;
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
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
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
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), addr_len) != 0) {
    return fail(unreachable(io_error_text(errno)));
  }

  auto peer = rule.peer_uid(sock.get());
  if (!peer) return fail(unreachable(peer.error()));
  if (*peer != rule.self && *peer != 0) return fail(unreachable(foreign_daemon_text));

  if (auto s = set_timeout(sock.get(), SO_RCVTIMEO, receive_timeout); !s) return fail(s.error());
  if (auto s = set_timeout(sock.get(), SO_SNDTIMEO, Timeout::secs(5)); !s) return fail(s.error());

  Fd writer(::fcntl(sock.get(), F_DUPFD_CLOEXEC, 3));
  if (writer.get() < 0) return fail(io_error_text(errno));

  std::string line = json::compact(request);
  line += '\n';
  if (auto s = write_all(writer.get(), line); !s) return fail(s.error());

  auto answer = read_line(sock.get());
  if (!answer) return fail(answer.error());
  auto parsed = json::parse(trim(*answer));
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
