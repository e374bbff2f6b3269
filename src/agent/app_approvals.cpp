#include "agent/app_approvals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "agent/identifier.hpp"
#include "config/app_config.hpp"
#include "core/utf8_text.hpp"

namespace wf::agent {

namespace {

constexpr std::string_view gateway_off = "app_connections_off";

// The whole file, or nothing when it cannot be read or holds more than `limit` bytes. The
// file is opened without blocking so that a pipe or a device put in its place cannot hold the
// main thread: a read that would wait counts as unreadable.
std::optional<std::string> read_bounded(const std::filesystem::path& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[1024];
  bool ok = true;
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > limit) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

}  // namespace

Result<json::Value> app_decide(const AppDecision& decision, std::string_view id,
                               const DaemonLink& link) {
  if (auto checked = check_identifier(id); !checked) return fail(std::move(checked.error()));
  json::Value request = control_request(decision.verb);
  request["app"] = json::Value{{std::string(decision.id_key), std::string(id)}};
  return link.configured(std::move(request), Timeout::secs(5));
}

Result<std::filesystem::path> gateway_discovery_path(const Programs& programs) {
  const char* named = std::getenv(std::string(gateway_discovery_variable).c_str());
  if (named != nullptr && *named != '\0' && valid_utf8(named)) return std::filesystem::path(named);
  auto socket = app_config::control_socket_path(programs);
  if (!socket) return fail(std::move(socket.error()));
  std::filesystem::path parent = std::filesystem::path(*socket).parent_path();
  // "/" is its own parent and a bare file name has an empty one: neither names a directory
  // the gateway writes into.
  if (parent.empty() || parent == std::filesystem::path(*socket)) {
    return fail("the control socket path has no parent directory");
  }
  return parent / "app-gateway.json";
}

Result<json::Value> control_app_url(const Programs& programs) {
  auto path = gateway_discovery_path(programs);
  if (!path) return fail(std::move(path.error()));
  auto bytes = read_bounded(*path, gateway_discovery_max_bytes);
  if (!bytes) return fail(std::string(gateway_off));
  auto document = json::parse(*bytes);
  if (!document) return fail(std::move(document.error()));
  const json::Value* port = nullptr;
  if (document->is_object()) {
    auto found = document->find("port");
    if (found != document->end()) port = &*found;
  }
  std::uint64_t number = 0;
  if (port != nullptr && port->is_number_unsigned()) {
    number = port->get<std::uint64_t>();
  } else if (port != nullptr && port->is_number_integer() && port->get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(port->get<std::int64_t>());
  } else {
    return fail("the discovery document has no port");
  }
  return json::Value{{"url", "http://127.0.0.1:" + std::to_string(number) + "/v1"}};
}

}  // namespace wf::agent
