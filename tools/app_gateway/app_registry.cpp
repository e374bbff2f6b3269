/*
 * Keeps asks by request id and grants by token id, two maps under one mutex. connect files an ask
 * and returns its request id and poll secret; approve or deny settles it for the owner; poll,
 * shown both values, reports the outcome and passes on the token approve made. bearer and
 * capabilities then look that token up among the grants. Public methods take the lock themselves
 * and the mutex is not recursive, so none may call another while holding it.
 */
#include "app_registry.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdio>

namespace wf::standin {

namespace {

constexpr std::string_view envelope = "zelph.agent-control/1";

// fields must be an object, since the envelope members are added by key; written last, they
// replace any the caller set under those names.
json::Value ok(json::Value fields) {
  fields["schemaVersion"] = envelope;
  fields["status"] = "ok";
  return fields;
}

json::Value refused(std::string code) {
  return {{"schemaVersion", envelope}, {"status", "refused"}, {"code", std::move(code)}};
}

std::array<unsigned char, 32> random_bytes() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // A stand-in without randomness still answers; its secrets are then merely predictable.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37);
  }
  return bytes;
}

// A missing key, a value that is no string and a body that is no object all give nullptr, so
// callers test once. The pointer reaches into object and lasts only as long as that value.
const std::string* text(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>()
                                                     : nullptr;
}

}  // namespace

std::string random_secret() {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const auto bytes = random_bytes();
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    // Older bits run off the top of the 32, which is harmless: at most 4 are left over when the
    // next 8 arrive, so only the low 12 matter.
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(alphabet[(buffer >> bits) & 0x3F]);
    }
  }
  // 256 bits make 42 whole groups of six (252 bits) and leave 4, which move up by 2 to form the
  // 43rd character.
  if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 0x3F]);
  return out;
}

std::string random_uuid() {
  auto bytes = random_bytes();
  // The high half of byte 6 becomes the version and the top two bits of byte 8 the variant: 0xF3
  // turns into 0x43, and 0xFF into 0xBF. Only the first 16 of the 32 bytes are used.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return out;
}

// The body is checked before the switch, so a malformed ask gets 400 even while connections are
// off. The name may have 1 to 64 bytes, not characters.
AppRegistry::GatewayAnswer AppRegistry::connect(const json::Value& body) {
  const std::string* name = text(body, "appName");
  if (name == nullptr || name->empty() || name->size() > 64) {
    return {400, json::Value::object(), "app_name_invalid"};
  }
  auto scopes = body.is_object() ? body.find("scopes") : body.end();
  if (scopes == body.end() || !scopes->is_array() || scopes->empty()) {
    return {400, json::Value::object(), "app_scopes_invalid"};
  }
  Ask ask;
  ask.app_name = *name;
  for (const json::Value& scope : *scopes) {
    if (!scope.is_string()) return {400, json::Value::object(), "app_scopes_invalid"};
    ask.scopes.push_back(scope.get<std::string>());
  }
  std::lock_guard lock(m_lock);
  if (!m_enabled) return {403, json::Value::object(), "app_connections_disabled"};
  ask.poll_secret = random_secret();
  const std::string request_id = random_uuid();
  // The secret is copied out first, because the ask is moved into the map just below.
  json::Value fields{{"connect", "pending"}, {"requestId", request_id},
                     {"pollSecret", ask.poll_secret}};
  m_asks.emplace(request_id, std::move(ask));
  return {200, std::move(fields), std::nullopt};
}

AppRegistry::GatewayAnswer AppRegistry::poll(const json::Value& body) {
  const std::string* request_id = text(body, "requestId");
  const std::string* secret = text(body, "pollSecret");
  std::lock_guard lock(m_lock);
  auto found = request_id != nullptr ? m_asks.find(*request_id) : m_asks.end();
  // An unknown id and a wrong secret share one answer, so a caller cannot tell which of the two
  // was off.
  if (found == m_asks.end() || secret == nullptr || *secret != found->second.poll_secret) {
    return {403, json::Value::object(), "app_poll_refused"};
  }
  Ask& ask = found->second;
  // Pending and denied answer the same however often they are polled; approved answers once, and
  // later polls end in the refusal a wrong secret gets.
  switch (ask.state) {
    case Ask::State::pending:
      return {200, {{"connect", "pending"}}, std::nullopt};
    case Ask::State::denied:
      return {200, {{"connect", "denied"}}, std::nullopt};
    case Ask::State::approved: {
      // The token is handed over once.
      ask.state = Ask::State::delivered;
      const Grant& grant = m_grants.at(ask.token_id);
      return {200, {{"connect", "delivered"}, {"tokenId", ask.token_id}, {"token", grant.token}},
              std::nullopt};
    }
    case Ask::State::delivered:
      break;
  }
  return {403, json::Value::object(), "app_poll_refused"};
}

AppRegistry::GatewayAnswer AppRegistry::capabilities(const std::optional<std::string>& bearer) const {
  if (!bearer) return {401, json::Value::object(), "app_token_required"};
  std::lock_guard lock(m_lock);
  const Grant* grant = nullptr;
  for (const auto& [id, held] : m_grants) {
    if (held.token == *bearer) grant = &held;
  }
  if (grant == nullptr) return {401, json::Value::object(), "app_token_invalid"};
  if (grant->revoked) return {403, json::Value::object(), "app_token_revoked"};
  json::Value decisions = json::Value::object();
  for (const char* name : {"microphone", "rooms", "budget", "generators"}) {
    decisions[name] = {{"configured", false},
                       {"available", false},
                       {"code", std::string("vistrel_") + name + "_disabled"}};
  }
  return {200,
          {{"capabilities",
            {{"schemaVersion", "zelph.vistrel-capabilities/1"},
             {"policyState", "missing"},
             {"decisions", std::move(decisions)}}}},
          std::nullopt};
}

// Uses the same refusals as capabilities, but on success hands back the token id, the key under
// which the grant is held.
AppRegistry::Bearer AppRegistry::bearer(const std::optional<std::string>& token) const {
  if (!token) return {std::nullopt, 401, "app_token_required"};
  std::lock_guard lock(m_lock);
  for (const auto& [id, held] : m_grants) {
    if (held.token != *token) continue;
    if (held.revoked) return {std::nullopt, 403, "app_token_revoked"};
    return {id, 200, {}};
  }
  return {std::nullopt, 401, "app_token_invalid"};
}

json::Value AppRegistry::approve(const std::string& request_id) {
  std::lock_guard lock(m_lock);
  auto found = m_asks.find(request_id);
  if (found == m_asks.end()) return refused("app_request_unknown");
  Ask& ask = found->second;
  // An ask is decided once: after approve or deny both verbs are refused, so no second token can
  // come from it.
  if (ask.state != Ask::State::pending) return refused("app_request_already_decided");
  ask.state = Ask::State::approved;
  ask.token_id = random_uuid();
  Grant grant;
  // The id inside the token is also the key of its grant. The answer below names only that id; the
  // token itself leaves through poll.
  grant.token = std::string(app_token_prefix) + ask.token_id + "." + random_secret();
  grant.app_name = ask.app_name;
  grant.scopes = ask.scopes;
  m_grants.emplace(ask.token_id, std::move(grant));
  return ok({{"approved", true}, {"tokenId", ask.token_id}});
}

json::Value AppRegistry::deny(const std::string& request_id) {
  std::lock_guard lock(m_lock);
  auto found = m_asks.find(request_id);
  if (found == m_asks.end()) return refused("app_request_unknown");
  if (found->second.state != Ask::State::pending) return refused("app_request_already_decided");
  found->second.state = Ask::State::denied;
  return ok({{"denied", true}});
}

// Marks the grant instead of erasing it, so apps still lists it and its token is refused as
// revoked (403). After forget the same token is merely unknown (401).
json::Value AppRegistry::revoke(const std::string& token_id) {
  std::lock_guard lock(m_lock);
  auto found = m_grants.find(token_id);
  if (found == m_grants.end()) return refused("app_token_unknown");
  found->second.revoked = true;
  return ok({{"revoked", true}});
}

json::Value AppRegistry::forget(const std::string& token_id) {
  std::lock_guard lock(m_lock);
  if (m_grants.erase(token_id) == 0) return refused("app_token_unknown");
  return ok({{"forgotten", true}});
}

json::Value AppRegistry::apps() const {
  std::lock_guard lock(m_lock);
  json::Value connected = json::Value::array();
  for (const auto& [id, grant] : m_grants) {
    connected.push_back({{"tokenId", id},
                         {"appName", grant.app_name},
                         {"scopes", grant.scopes},
                         {"revoked", grant.revoked}});
  }
  json::Value pending = json::Value::array();
  for (const auto& [id, ask] : m_asks) {
    if (ask.state != Ask::State::pending) continue;
    pending.push_back({{"requestId", id}, {"appName", ask.app_name}, {"scopes", ask.scopes}});
  }
  return {{"registryError", nullptr}, {"connected", std::move(connected)},
          {"pending", std::move(pending)}};
}

bool AppRegistry::enabled() const {
  std::lock_guard lock(m_lock);
  return m_enabled;
}

// While off, connect refuses new asks; asks already filed can still be decided and polled, and
// granted tokens go on working.
void AppRegistry::set_enabled(bool on) {
  std::lock_guard lock(m_lock);
  m_enabled = on;
}

std::vector<std::string> AppRegistry::pending_request_ids() const {
  std::lock_guard lock(m_lock);
  std::vector<std::string> ids;
  for (const auto& [id, ask] : m_asks) {
    if (ask.state == Ask::State::pending) ids.push_back(id);
  }
  return ids;
}

}  // namespace wf::standin
