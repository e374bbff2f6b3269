/*
 * Builds one live link on first use, thread-safely, and shares it; both functions forward to the
 * control client and return its result unchanged.
 */
#include "agent/daemon_link.hpp"

namespace wf::agent {

const DaemonLink& DaemonLink::live() {
  static const DaemonLink link{
      [](const std::filesystem::path& socket, json::Value request, Timeout timeout) {
        return control_request_at(socket, std::move(request), timeout);
      },
      [](json::Value request, Timeout timeout) {
        return control_request_with_timeout(std::move(request), timeout);
      },
  };
  return link;
}

}  // namespace wf::agent
