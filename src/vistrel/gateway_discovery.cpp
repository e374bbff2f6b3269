/*
 * Locates the gateway's discovery document and turns it into a base URL that requests may use.
 * verified_base works inwards: the form of the path, its resolved form, the opened file's
 * metadata, its bounded bytes, the parsed fields, and last the hello over HTTP; the first failure
 * ends the sequence. The order matters, since the bytes are parsed only once owner and mode have
 * passed, and the port is contacted only once the document is accepted. verified_json runs the
 * whole sequence again for its one request, and the object stores no result.
 */
#include "vistrel/gateway_discovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "config/app_config.hpp"
#include "core/utf8_text.hpp"

namespace wf::vistrel {

namespace {

namespace fs = std::filesystem;

// Two codes split the file checks: not_running when the directory or file cannot be resolved or
// opened, invalid when the path or what it leads to fails a check.
constexpr std::string_view invalid = "app_gateway_discovery_invalid";
constexpr std::string_view not_running = "app_gateway_not_running";

// Owns one descriptor, so the early returns in verified_base need no close of their own; -1 means
// there is nothing to close.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// realpath allocates its result with malloc when given no buffer, hence the free deleter. A
// missing component and a loop of links both come back as nothing.
std::optional<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// An integer member that fits [0, max], written as a JSON integer (never 1.0).
std::optional<std::uint64_t> unsigned_member(const json::Value& value, std::uint64_t max) {
  // Unsigned goes first because is_number_integer is true for unsigned values as well, and one
  // above INT64_MAX would not survive the signed read. With max 65535, 65535 passes, 65536 falls
  // through to nothing, and -1 fails the n >= 0 test below.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= max) return n;
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

struct Discovery {
  std::string nonce;
  std::uint16_t port = 0;
};

// The document with exactly its five keys, each of its type; the values are judged after.
std::optional<Discovery> read_discovery(std::string_view bytes) {
  auto parsed = json::parse(bytes);
  // A size of five together with the five names tested below leaves no room for an extra key.
  if (!parsed || !parsed->is_object() || parsed->size() != 5) return std::nullopt;
  const json::Value& doc = *parsed;
  for (const char* key : {"schemaVersion", "apiVersion", "nonce", "port", "pid"}) {
    if (!doc.contains(key)) return std::nullopt;
  }
  // These lookups rely on the presence loop: operator[] on a const document must not be given an
  // absent key.
  if (!doc["schemaVersion"].is_string() || !doc["nonce"].is_string()) return std::nullopt;
  const auto api = unsigned_member(doc["apiVersion"], UINT32_MAX);
  const auto port = unsigned_member(doc["port"], UINT16_MAX);
  const auto pid = unsigned_member(doc["pid"], UINT32_MAX);
  if (!api || !port || !pid) return std::nullopt;
  const std::string& nonce = doc["nonce"].get_ref<const std::string&>();
  // Zero fits the ranges above, yet is refused here for both port and pid. The pid is checked for
  // form only; what goes on to the hello is the port and the nonce.
  if (doc["schemaVersion"] != gateway_schema || *api != 1 || *port == 0 || *pid == 0 ||
      !secret_shape(nonce)) {
    return std::nullopt;
  }
  return Discovery{nonce, static_cast<std::uint16_t>(*port)};
}

}  // namespace

Result<fs::path> discovery_location(const Programs& programs) {
  const char* named = std::getenv(std::string(discovery_variable).c_str());
  if (named != nullptr && *named != '\0' && valid_utf8(named)) return fs::path(named);
  auto socket = app_config::control_socket_path(programs);
  if (!socket) return fail(std::move(socket.error()));
  const fs::path socket_path(*socket);
  const fs::path parent = socket_path.parent_path();
  // A bare "control.sock" has an empty parent and fails here, while "/run/x/control.sock" leads to
  // "/run/x/app-gateway.json".
  if (parent.empty() || !socket_path.has_filename()) return fail("vistrel_app_discovery_invalid");
  return parent / "app-gateway.json";
}

bool secret_shape(std::string_view text) {
  if (text.size() != 43) return false;
  // Plain byte ranges keep the locale out of the decision, and any byte above 0x7F fails.
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Refusable<std::string> GatewayPeer::verified_base(GatewayLink* link) const {
  const std::string& path = m_discovery.native();
  // 1, 2: an absolute path whose last component names something inside a directory.
  if (path.empty() || path.front() != '/') {
    return refuse(invalid, "the discovery path is not absolute");
  }
  const fs::path file_name = m_discovery.filename();
  const fs::path parent = m_discovery.parent_path();
  if (file_name.empty() || parent.empty()) return refuse(invalid);
  // 3, 4: the directory and the file resolved, links included.
  auto canonical_parent = canonical(parent.native());
  if (!canonical_parent) return refuse(not_running, "the private run directory is absent");
  auto canonical_path = canonical(path);
  if (!canonical_path) return refuse(not_running, "the discovery file is absent");
  // 5, 6: the file itself is not a link (links in the directory part are allowed).
  if (file_name == "." || file_name == "..") return refuse(invalid);
  // If /run/a is a link to /srv/b, both sides become /srv/b/name and agree. If the file itself is
  // a link to /srv/c/other, the resolved path differs from the joined one and is refused.
  const fs::path joined = fs::path(*canonical_parent) / file_name;
  if (joined.native() != *canonical_path) {
    return refuse(invalid, "the discovery path traverses a link");
  }
  // 7: opened without following a link in its last component, and without waiting on a pipe.
  Fd file{::open(joined.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return refuse(not_running, "the discovery file is unreadable");
  struct stat opened{};
  if (::fstat(file.fd, &opened) != 0) return refuse(invalid);
  if (!S_ISREG(opened.st_mode) || opened.st_size > static_cast<off_t>(discovery_max_bytes)) {
    return refuse(invalid, "the discovery is not a bounded regular file");
  }
  struct stat directory{};
  if (::stat(canonical_parent->c_str(), &directory) != 0) return refuse(invalid);
  // The real user id, read without starting a child program: this check runs before every
  // gateway request, each chunk of an upload included.
  const uid_t uid = ::getuid();
  // The path is looked up again after the open so that its device and inode can be compared with
  // the descriptor's; a file replaced in between shows as a difference.
  struct stat named{};
  if (::stat(canonical_path->c_str(), &named) != 0) return refuse(invalid);
  // The mask 077 covers the group and other bits: 0600 gives 0 and passes, 0640 leaves 040 and
  // fails. A link count of 1 means the file has no second name elsewhere.
  const bool private_to_user = (opened.st_mode & 077) == 0 && (directory.st_mode & 077) == 0 &&
                               opened.st_uid == uid && directory.st_uid == uid &&
                               opened.st_nlink == 1 && opened.st_dev == named.st_dev &&
                               opened.st_ino == named.st_ino;
  if (!private_to_user) {
    return refuse(invalid, "the discovery file or run directory is not private to this user");
  }
  // 14: read through one byte more than the bound, so a file that grew shows.
  std::string bytes;
  char buffer[1024];
  // A file of exactly 4096 bytes fills four reads, and the fifth returns 0 and ends the loop. With
  // 4097 bytes the fifth read brings one more, and the test after the loop refuses it. The buffer
  // limits the overshoot to 1024 bytes.
  while (bytes.size() <= discovery_max_bytes) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return refuse(invalid);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (bytes.size() > discovery_max_bytes) {
    return refuse(invalid, "the discovery exceeds its size bound");
  }
  auto discovery = read_discovery(bytes);
  if (!discovery) return refuse(invalid);
  ::close(file.fd);
  // Cleared so that the destructor does not close the number again, which another thread may have
  // been given by then.
  file.fd = -1;

  std::string base = "http://127.0.0.1:" + std::to_string(discovery->port);
  auto hello = m_http.send({.method = "GET", .url = base + "/v1/app/hello"}, link);
  if (!hello) return std::unexpected(std::move(hello.error()));
  auto envelope = decode_gateway(hello->status, hello->body);
  if (!envelope) return std::unexpected(std::move(envelope.error()));
  auto api = envelope->find("apiVersion");
  auto nonce = envelope->find("nonce");
  // A missing or wrongly typed member counts as a failed echo, so the comparison with the
  // document's nonce is reached only for a string.
  const bool echoed = api != envelope->end() && api->is_number_integer() && *api == 1 &&
                      nonce != envelope->end() && nonce->is_string() &&
                      nonce->get_ref<const std::string&>() == discovery->nonce;
  if (!echoed) return refuse("app_gateway_nonce_mismatch");
  return base;
}

Refusable<json::Value> GatewayPeer::verified_json(std::string_view method, std::string_view path,
                                                  const json::Value& body) const {
  // No link is passed, so the hello and the request below do not share a connection. The base ends
  // at the port number, so path has to begin with "/".
  auto base = verified_base();
  if (!base) return std::unexpected(std::move(base.error()));
  auto answer = m_http.send({.method = std::string(method),
                             .url = *base + std::string(path),
                             .json_body = json::compact(body)});
  if (!answer) return std::unexpected(std::move(answer.error()));
  return decode_gateway(answer->status, answer->body);
}

}  // namespace wf::vistrel
