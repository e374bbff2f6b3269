#pragma once
// The connected-app client: the one process-wide client of the daemon's app gateway, holding
// the discovery path, the gateway HTTP client and, behind one lock, the connection of the
// Vistrel viewer app (scopes "jobs" and "llm") with the last refusal to show the page.
//
// The app token the gateway delivers lives only in this memory: nothing writes it to a file,
// a log, a view or a refusal, and a restart loses it. The poll secret is kept the same way.
// The view "zelph.vistrel-app/1" is what the page sees of the connection.
//
// The lock is never held during a gateway request: an operation reads what it needs under it,
// releases it, sends, and takes it again to check that the same connection is still in place.
// The connect request and the disconnect hold it across one daemon request.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "agent/control_client.hpp"
#include "core/json_text.hpp"
#include "core/programs.hpp"
#include "core/result.hpp"
#include "vistrel/gateway_discovery.hpp"
#include "vistrel/public_refusal.hpp"

namespace wf::vistrel {

// The family's app-token prefix (13 characters); a valid token is this prefix, the token id,
// a "." and 43 URL-safe base64 characters.
inline constexpr std::string_view app_token_prefix = "zelph_app_v1_";
static_assert(app_token_prefix.size() == 13);

inline constexpr std::string_view app_view_schema = "zelph.vistrel-app/1";
inline constexpr std::string_view state_unavailable = "vistrel_app_state_unavailable";

// 36 characters, "-" at the 9th, 14th, 19th and 24th, hexadecimal digits of either case.
bool uuid_shape(std::string_view text);
bool app_token_shape(std::string_view token, std::string_view token_id);

namespace connection {
struct Idle {};
struct Requesting {};
struct Pending {
  std::string request_id;
  std::string poll_secret;
};
struct Polling {
  std::string request_id;
};
struct Connected {
  std::string token_id;
  std::string token;
  bool registry_confirmed = true;
};
struct Denied {
  std::string request_id;
};
struct Revoked {
  std::string token_id;
};
}  // namespace connection

using Connection = std::variant<connection::Idle, connection::Requesting, connection::Pending,
                                connection::Polling, connection::Connected, connection::Denied,
                                connection::Revoked>;

// How the client reaches this machine's daemon: control_request_with_timeout, or a stand-in.
using ControlRequest = std::function<Result<json::Value>(json::Value, agent::Timeout)>;

// The daemon's answers as the client reads them.
bool control_succeeded(const json::Value& answer, std::string_view key);
std::optional<std::string> control_refusal_code(const json::Value& answer);
PublicRefusal control_refusal(const json::Value& answer);

struct Credential {
  std::string token_id;
  std::string token;
};

class VistrelAppClient {
 public:
  VistrelAppClient(GatewayPeer peer, ControlRequest control);

  // The state under the lock, or "vistrel_app_state_unavailable" once an operation failed
  // abnormally while holding it.
  struct State {
    std::optional<PublicRefusal> last_refusal;
    Connection connection = connection::Idle{};
  };
  class Guard {
   public:
    Guard(std::unique_lock<std::mutex> lock, bool* poisoned, State* state)
        : m_lock(std::move(lock)), m_poisoned(poisoned), m_state(state),
          m_uncaught(std::uncaught_exceptions()) {}
    Guard(Guard&&) = default;
    ~Guard() {
      if (m_lock.owns_lock() && std::uncaught_exceptions() > m_uncaught) *m_poisoned = true;
    }
    State* operator->() { return m_state; }
    State& operator*() { return *m_state; }
    void unlock() { m_lock.unlock(); }

   private:
    std::unique_lock<std::mutex> m_lock;
    bool* m_poisoned;
    State* m_state;
    int m_uncaught;
  };
  Result<Guard> lock();

  // The page view of the current state; never fails.
  json::Value view();

  // The daemon's "status" answer, or "vistrel_app_control_unavailable" / its refusal.
  Refusable<json::Value> control_status() const;
  // One daemon request with the client's control link.
  Result<json::Value> control(json::Value request) const;

  // The held token id and token while Connected with the registry row confirmed.
  Result<Credential> handoff_credential(std::optional<std::string_view> expected_token_id);
  Result<bool> capability_credential_current(const Credential& credential);
  Status mark_capability_credential_revoked(const Credential& credential, std::string_view code);

  // The handoff requests the file handoff may send (method and path checked against the four
  // allowed pairs), and the general authorised request under them. Each request reads and
  // checks the discovery document and sends the hello afresh; a link only keeps the
  // connection those exchanges go over open for the next request of the same operation.
  Result<std::pair<std::string, json::Value>> authorized_handoff_json(
      std::optional<std::string_view> expected_token_id, std::string_view method,
      std::string_view path, std::optional<json::Value> body, GatewayLink* link = nullptr);
  Result<std::pair<std::string, json::Value>> authorized_handoff_request(
      std::optional<std::string_view> expected_token_id, std::string_view method,
      std::string_view path, std::optional<json::Value> json_body,
      std::optional<std::string> bytes_body, GatewayLink* link = nullptr);

  // The connection commands (app_connection.cpp, capabilities.cpp).
  Result<json::Value> request();
  Result<json::Value> poll();
  Result<json::Value> disconnect();
  // The record in its declared order.
  Result<json::Ordered> authorized_capabilities();

  const GatewayPeer& peer() const { return m_peer; }

 private:
  // Whether the connection is Connected, confirmed, and holds this token id.
  static bool still_connected(const State& state, std::string_view token_id);
  void check_registry(State& state, const json::Value& status);

  GatewayPeer m_peer;
  ControlRequest m_control;
  std::mutex m_mutex;
  bool m_poisoned = false;
  State m_state;
};

// The process-wide client, made on first use from the environment and the configuration;
// a failed making is remembered and its text answered by every later call.
Result<VistrelAppClient*> vistrel_app_client();

}  // namespace wf::vistrel
