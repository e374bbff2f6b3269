#pragma once
// The stand-in daemon's app registry, shared by its control verbs and its app gateway: local
// apps ask the gateway for a connection, the owner approves or denies the ask at the daemon,
// the gateway hands an approved app its token once, and the owner may revoke or forget it.
//
// A development and test aid written from what the application expects of the real daemon,
// not a model of its rules. Tokens take the family's app-token form: "zelph_app_v1_", the token
// id, "." and 43 URL-safe base64 characters. Nothing here logs a token or a poll secret.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.hpp"

namespace wf::standin {

inline constexpr std::string_view app_token_prefix = "zelph_app_v1_";

// 32 random bytes as URL-safe base64 without padding (43 characters).
std::string random_secret();
// A random version-4 UUID in lower case.
std::string random_uuid();

class AppRegistry {
 public:
  // Gateway side. Each answers the fields of an "ok" envelope, or a refusal code.
  struct GatewayAnswer {
    std::uint16_t http_status = 200;
    json::Value fields = json::Value::object();
    std::optional<std::string> refused;
  };
  GatewayAnswer connect(const json::Value& body);
  GatewayAnswer poll(const json::Value& body);
  // The capabilities report for a bearer token: every capability off and unavailable.
  GatewayAnswer capabilities(const std::optional<std::string>& bearer) const;

  // The token id of a live grant holding this bearer token, or the refusal code.
  struct Bearer {
    std::optional<std::string> token_id;
    std::uint16_t http_status = 200;
    std::string refused;
  };
  Bearer bearer(const std::optional<std::string>& token) const;

  // Daemon side: answers in the control envelope.
  json::Value approve(const std::string& request_id);
  json::Value deny(const std::string& request_id);
  json::Value revoke(const std::string& token_id);
  json::Value forget(const std::string& token_id);
  // The status answer's "apps": {registryError: null, connected: [...], pending: [...]}.
  json::Value apps() const;
  // Whether app connections are allowed (policy.effectiveAppConnections).
  bool enabled() const;
  void set_enabled(bool on);

  std::vector<std::string> pending_request_ids() const;

 private:
  struct Ask {
    std::string poll_secret;
    std::string app_name;
    std::vector<std::string> scopes;
    enum class State { pending, denied, approved, delivered } state = State::pending;
    std::string token_id;
  };
  struct Grant {
    std::string token;
    std::string app_name;
    std::vector<std::string> scopes;
    bool revoked = false;
  };
  mutable std::mutex m_lock;
  bool m_enabled = true;
  std::map<std::string, Ask> m_asks;       // by request id
  std::map<std::string, Grant> m_grants;   // by token id
};

}  // namespace wf::standin
