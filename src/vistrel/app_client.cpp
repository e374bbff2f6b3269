/*
 * Holds one app connection in memory, shows it to the page as a JSON view, and sends handoff
 * requests to the gateway with the held token. The connection state is shared between callers and
 * reached through lock(). A handoff request takes the credential under the lock, lets go of it for
 * the network work, and looks at the state again before sending and before returning a result,
 * because the connection may have changed meanwhile. vistrel_app_client makes the client on first
 * use and hands the same one to later callers.
 */
#include "vistrel/app_client.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "vistrel/suite_seam.hpp"

namespace wf::vistrel {

namespace {

bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Tells whether the answer is an object marked with the control schema. It has to come before
// status_is, which looks up a key without checking that it was given an object.
bool tagged(const json::Value& answer) {
  if (!answer.is_object()) return false;
  auto schema = answer.find("schemaVersion");
  return schema != answer.end() && schema->is_string() &&
         schema->get_ref<const std::string&>() == agent::control_schema;
}

bool status_is(const json::Value& answer, std::string_view word) {
  auto status = answer.find("status");
  return status != answer.end() && status->is_string() &&
         status->get_ref<const std::string&>() == word;
}

// The daemon codes a disconnect or a status read may show the page.
constexpr auto kept_daemon_codes = std::to_array<std::string_view>({
    "app_token_unknown", "app_request_unknown", "app_state_unavailable",
    "app_registry_unwritable", "app_request_already_decided",
});

// Fills in the view for whichever connection state is held, on top of base_view's defaults, so a
// state writes only what differs from them. std::visit needs an overload for each alternative, so
// a new state will not compile until it is given one here.
struct PhaseOf {
  json::Value& view;
  void operator()(const connection::Idle&) const { view["phase"] = "idle"; }
  void operator()(const connection::Requesting&) const { view["phase"] = "requesting"; }
  void operator()(const connection::Pending& p) const {
    view["phase"] = "pending";
    view["requestId"] = p.request_id;
  }
  void operator()(const connection::Polling& p) const {
    view["phase"] = "polling";
    view["requestId"] = p.request_id;
  }
  void operator()(const connection::Connected& c) const {
    view["phase"] = "connected";
    view["tokenId"] = c.token_id;
    view["custody"]["held"] = true;
    // A token not yet confirmed by the registry shows null, meaning unknown, rather than false.
    // False is written only for a revoked token.
    view["custody"]["currentRegistry"] = c.registry_confirmed ? json::Value(true) : json::Value();
  }
  void operator()(const connection::Denied& d) const {
    view["phase"] = "denied";
    view["requestId"] = d.request_id;
  }
  void operator()(const connection::Revoked& r) const {
    view["phase"] = "revoked";
    view["tokenId"] = r.token_id;
    view["custody"]["currentRegistry"] = false;
  }
};

// These defaults describe having no token: nothing held and the registry's view of it unknown.
// "phase" is left out, so view() has to set it on each path.
json::Value base_view() {
  return json::Value{
      {"appName", "Vistrel"},
      {"appNameVerified", false},
      {"autoReconnect", false},
      {"custody",
       {{"currentRegistry", nullptr},
        {"held", false},
        {"kind", "native-memory-session-only"},
        {"memoryOnly", true}}},
      {"schemaVersion", app_view_schema},
      {"scopes", {"jobs", "llm"}},
      {"sessionLoss", "tray restart drops the token; reconnect requires a new owner approval"},
  };
}

// The four handoff requests: POST prepare, GET or DELETE one handoff, POST its finish.
bool handoff_pair_allowed(std::string_view method, std::string_view path) {
  constexpr std::string_view root = "/v1/app/vistrel/handoff/";
  // Tested first because "prepare" is no identifier and would fail the 36-character test below.
  if (method == "POST" && path == "/v1/app/vistrel/handoff/prepare") return true;
  if (!path.starts_with(root)) return false;
  std::string_view rest = path.substr(root.size());
  // The length is checked before the slices are taken. What follows the identifier must be nothing
  // or exactly "/finish", so a query string, a trailing slash or a further segment is refused.
  if (rest.size() < 36 || !uuid_shape(rest.substr(0, 36))) return false;
  std::string_view tail = rest.substr(36);
  if (tail.empty()) return method == "GET" || method == "DELETE";
  return tail == "/finish" && method == "POST";
}

}  // namespace

// Only the shape is tested: either letter case passes, and the version and variant digits are not
// looked at.
bool uuid_shape(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !hex_digit(text[i])) return false;
  }
  return true;
}

bool app_token_shape(std::string_view token, std::string_view token_id) {
  if (token.size() < app_token_prefix.size() || !token.starts_with(app_token_prefix)) return false;
  std::string_view rest = token.substr(app_token_prefix.size());
  const auto dot = rest.find('.');
  // An identifier contains no dot, so the first dot ends it, and everything after that goes to
  // secret_shape.
  if (dot == std::string_view::npos) return false;
  // The identifier inside the token must be the one given beside it, so a token cannot be paired
  // with another token's identifier.
  if (rest.substr(0, dot) != token_id || token_id.size() != 36 || !uuid_shape(token_id)) {
    return false;
  }
  return secret_shape(rest.substr(dot + 1));
}

// The key must hold the boolean true; a 1 or the text "true" does not count, nor does a true
// inside an answer whose status is not "ok".
bool control_succeeded(const json::Value& answer, std::string_view key) {
  if (!tagged(answer) || !status_is(answer, "ok")) return false;
  auto value = answer.find(std::string(key));
  return value != answer.end() && value->is_boolean() && value->get<bool>();
}

std::optional<std::string> control_refusal_code(const json::Value& answer) {
  if (!tagged(answer) || !status_is(answer, "refused")) return std::nullopt;
  auto code = answer.find("code");
  if (code == answer.end() || !code->is_string()) return std::nullopt;
  return code->get<std::string>();
}

PublicRefusal control_refusal(const json::Value& answer) {
  if (auto code = control_refusal_code(answer)) {
    // A code outside the kept list, or an answer that is no proper refusal, becomes one general
    // code, so arbitrary text from the daemon does not reach the page.
    for (std::string_view kept : kept_daemon_codes) {
      if (*code == kept) return PublicRefusal::make(*code);
    }
  }
  return PublicRefusal::make("vistrel_app_control_invalid");
}

VistrelAppClient::VistrelAppClient(GatewayPeer peer, ControlRequest control)
    : m_peer(std::move(peer)), m_control(std::move(control)) {}

Result<VistrelAppClient::Guard> VistrelAppClient::lock() {
  std::unique_lock held(m_mutex);
  // The flag is read with the mutex already held, since it is shared in the same way as the state.
  // The guard then takes over the mutex together with pointers to both.
  if (m_poisoned) return fail(std::string(state_unavailable));
  return Guard(std::move(held), &m_poisoned, &m_state);
}

json::Value VistrelAppClient::view() {
  json::Value view = base_view();
  // The guard lives until the function returns, so the phase and the last refusal come from the
  // same moment. If the lock is refused the page still gets a full view, with phase "refused".
  auto state = lock();
  if (!state) {
    view["phase"] = "refused";
    view["refusal"] = PublicRefusal::make(state_unavailable).to_page();
    return view;
  }
  std::visit(PhaseOf{view}, (*state)->connection);
  if ((*state)->last_refusal) view["refusal"] = (*state)->last_refusal->to_page();
  return view;
}

Result<json::Value> VistrelAppClient::control(json::Value request) const {
  return m_control(std::move(request), agent::Timeout::secs(5));
}

// No answer at all gives "unavailable", while an answer that is not a tagged "ok" goes through
// control_refusal for its code.
Refusable<json::Value> VistrelAppClient::control_status() const {
  auto answer = control(agent::control_request("status"));
  if (!answer) return refuse("vistrel_app_control_unavailable");
  if (tagged(*answer) && status_is(*answer, "ok")) return std::move(*answer);
  return std::unexpected(control_refusal(*answer));
}

// Takes the state itself rather than locking, so the caller must already hold the guard.
bool VistrelAppClient::still_connected(const State& state, std::string_view token_id) {
  const auto* held = std::get_if<connection::Connected>(&state.connection);
  return held != nullptr && held->registry_confirmed && held->token_id == token_id;
}

Result<Credential> VistrelAppClient::handoff_credential(
    std::optional<std::string_view> expected_token_id) {
  auto state = lock();
  if (!state) return fail(std::move(state.error()));
  const auto* held = std::get_if<connection::Connected>(&(*state)->connection);
  if (held == nullptr || !held->registry_confirmed) return fail("vistrel_app_not_connected");
  // A caller that began with one token can name it here and is refused if a reconnect has put
  // another in its place. Without a name whichever confirmed token is held will do.
  if (expected_token_id && *expected_token_id != held->token_id) {
    return fail("vistrel_app_credential_changed");
  }
  return Credential{held->token_id, held->token};
}

Result<bool> VistrelAppClient::capability_credential_current(const Credential& credential) {
  auto state = lock();
  if (!state) return fail(std::move(state.error()));
  const auto* held = std::get_if<connection::Connected>(&(*state)->connection);
  // Both the identifier and the token must match. A mismatch is the answer false; an error means
  // only that the state could not be read.
  return held != nullptr && held->registry_confirmed && held->token_id == credential.token_id &&
         held->token == credential.token;
}

Status VistrelAppClient::mark_capability_credential_revoked(const Credential& credential,
                                                            std::string_view code) {
  auto state = lock();
  if (!state) return fail(std::move(state.error()));
  const auto* held = std::get_if<connection::Connected>(&(*state)->connection);
  // A late report about an older credential matches nothing here and leaves a newer connection
  // alone. The call still succeeds in that case.
  if (held != nullptr && held->token_id == credential.token_id && held->token == credential.token) {
    // Taken out before the assignment below, which replaces the Connected value that held points
    // into.
    std::string token_id = held->token_id;
    (*state)->connection = connection::Revoked{std::move(token_id)};
    (*state)->last_refusal = PublicRefusal::make(code);
  }
  return {};
}

Result<std::pair<std::string, json::Value>> VistrelAppClient::authorized_handoff_json(
    std::optional<std::string_view> expected_token_id, std::string_view method,
    std::string_view path, std::optional<json::Value> body, GatewayLink* link) {
  // The method and path are checked before the credential is touched, so a request outside the
  // allowed set never carries the token.
  if (!handoff_pair_allowed(method, path)) return fail("vistrel_handoff_invalid_request");
  return authorized_handoff_request(expected_token_id, method, path, std::move(body),
                                    std::nullopt, link);
}

// Does not check the method or path itself; a caller has to do that first, as
// authorized_handoff_json does.
Result<std::pair<std::string, json::Value>> VistrelAppClient::authorized_handoff_request(
    std::optional<std::string_view> expected_token_id, std::string_view method,
    std::string_view path, std::optional<json::Value> json_body,
    std::optional<std::string> bytes_body, GatewayLink* link) {
  auto credential = handoff_credential(expected_token_id);
  if (!credential) return fail(std::move(credential.error()));
  auto base = m_peer.verified_base(link);
  if (!base) return fail(std::move(base.error().code));
  {
    // Finding the verified base ran without the lock, so the connection may have changed since the
    // credential was read. The check comes before the token is put in a request, and the block
    // ends the guard so that the send does not hold up other callers.
    auto state = lock();
    if (!state) return fail(std::move(state.error()));
    if (!still_connected(**state, credential->token_id)) {
      return fail("vistrel_app_credential_changed");
    }
  }
  GatewayRequest request{.method = std::string(method),
                         .url = *base + std::string(path),
                         .bearer = credential->token,
                         .whole_request = std::chrono::seconds(30)};
  // The JSON body wins if both are given; with neither the request has no body.
  if (json_body) {
    request.json_body = json::compact(*json_body);
  } else if (bytes_body) {
    request.bytes_body = std::move(bytes_body);
  }
  auto answer = m_peer.http().send(request, link);
  if (!answer) return fail(std::move(answer.error().code));
  auto envelope = decode_gateway(answer->status, answer->body);
  auto state = lock();
  if (!state) return fail(std::move(state.error()));
  if (envelope) {
    // The connection changed while the answer was on its way, so the answer is withheld. The
    // gateway had already replied by then, so this error does not mean that the request had no
    // effect.
    if (!still_connected(**state, credential->token_id)) {
      return fail("vistrel_app_credential_changed");
    }
    return std::pair{credential->token_id, std::move(*envelope)};
  }
  // Only this code ends the connection; other gateway errors leave it as it was. The identifier is
  // compared again so that a refusal of an old token does not revoke a newer one.
  if (envelope.error().code == "app_token_invalid") {
    const auto* held = std::get_if<connection::Connected>(&(*state)->connection);
    if (held != nullptr && held->token_id == credential->token_id) {
      (*state)->connection = connection::Revoked{credential->token_id};
      (*state)->last_refusal = envelope.error();
    }
  }
  // The code is moved out last, because the branch above still needs the whole error for
  // last_refusal.
  return fail(std::move(envelope.error().code));
}

namespace {

// The process-wide client and the outcome of making it. A client once handed out is never
// destroyed: a task may still hold its address.
struct ProcessClient {
  std::mutex lock;
  // Empty until the first attempt. A failure is stored as well, so later calls return the same
  // error without trying again until forget_app_client clears it.
  std::optional<Result<VistrelAppClient*>> made;
  // The clients sit behind pointers so that their addresses stay the same when the vector grows.
  std::vector<std::unique_ptr<VistrelAppClient>> kept;
};

ProcessClient& process_client() {
  static ProcessClient held;
  return held;
}

// The caller must hold the lock of the ProcessClient. Both steps that can return an error come
// before push_back, so a failed attempt adds nothing to the kept clients.
Result<VistrelAppClient*> make_process_client(ProcessClient& held) {
  auto discovery = discovery_location();
  if (!discovery) return fail(std::move(discovery.error()));
  auto http = GatewayHttp::make();
  if (!http) return fail(std::move(http.error()));
  held.kept.push_back(std::make_unique<VistrelAppClient>(
      GatewayPeer(std::move(*discovery), std::move(*http), Programs::system()),
      [](json::Value request, agent::Timeout timeout) {
        return agent::control_request_with_timeout(std::move(request), timeout);
      }));
  return held.kept.back().get();
}

}  // namespace

Result<VistrelAppClient*> vistrel_app_client() {
  ProcessClient& held = process_client();
  std::lock_guard lock(held.lock);
  // Made once and kept for the life of the process, as the page's connection is.
  if (!held.made) held.made = make_process_client(held);
  return *held.made;
}

namespace seam {

void forget_app_client() {
  ProcessClient& held = process_client();
  std::lock_guard lock(held.lock);
  // Only the remembered outcome is cleared. The old client stays in kept, so pointers already
  // handed out remain valid, and the next call to vistrel_app_client makes another.
  held.made.reset();
}

}  // namespace seam

}  // namespace wf::vistrel
