#pragma once
// Connected-app approvals: the person's decisions about local apps that asked the daemon's
// app gateway for access (approve or deny a pending request, revoke or forget an issued
// token), and the gateway's base address for local apps, read from the discovery document the
// running gateway writes.

#include <filesystem>
#include <string_view>

#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/programs.hpp"
#include "core/result.hpp"

namespace wf::agent {

// One decision: its verb, and the key under "app" that names what it decides on.
struct AppDecision {
  std::string_view verb;
  std::string_view id_key;
};

inline constexpr AppDecision app_approve{"app-approve", "requestId"};
inline constexpr AppDecision app_deny{"app-deny", "requestId"};
inline constexpr AppDecision app_revoke{"app-revoke", "tokenId"};
inline constexpr AppDecision app_forget{"app-forget", "tokenId"};

// Checks the identifier ("the identifier is not a uuid", nothing sent), then sends
// {verb, app: {<id_key>: id}} to this machine's daemon with a 5 s time-out. The daemon's
// answer, a refusal included, is the result.
Result<json::Value> app_decide(const AppDecision& decision, std::string_view id,
                               const DaemonLink& link = DaemonLink::live());

inline constexpr std::string_view gateway_discovery_variable = "ZELPH_APP_GATEWAY_DISCOVERY";
// The discovery document is a few lines; the gateway client reads it through the same bound.
inline constexpr std::size_t gateway_discovery_max_bytes = 4096;

// Where the discovery document is: ZELPH_APP_GATEWAY_DISCOVERY when set, valid UTF-8 and not
// empty; else app-gateway.json beside the control socket.
Result<std::filesystem::path> gateway_discovery_path(const Programs& programs = Programs::system());

// {url: "http://127.0.0.1:<port>/v1"} from the discovery document's port.
Result<json::Value> control_app_url(const Programs& programs = Programs::system());

}  // namespace wf::agent
