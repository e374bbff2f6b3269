// What the connected Vistrel app may use beyond jobs and chat: the gateway's report of the
// owner's saved choice for four capabilities and whether each is available. In this build
// every capability is unavailable, so a report claiming otherwise is malformed.

#include <array>

#include "vistrel/app_client.hpp"

namespace wf::vistrel {

namespace {

constexpr std::string_view invalid_response = "vistrel_capabilities_invalid_response";
constexpr auto capability_names =
    std::to_array<std::string_view>({"microphone", "rooms", "budget", "generators"});

// Equal size plus the presence of each listed key means there are no extra keys, provided the list
// has no repeats. Callers rely on this before they index the object with [].
bool exact_keys(const json::Value& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object() || object.size() != keys.size()) return false;
  for (std::string_view key : keys) {
    if (!object.contains(std::string(key))) return false;
  }
  return true;
}

// The record with its keys in the written order, or nothing when it breaks a rule.
std::optional<json::Ordered> judged_capabilities(const json::Value& record) {
  if (!exact_keys(record, {"schemaVersion", "policyState", "decisions"})) return std::nullopt;
  const json::Value& state = record["policyState"];
  // Both members are known to exist from the key check above; the type test on the state lets it
  // be read as a string further down.
  if (record["schemaVersion"] != "zelph.vistrel-capabilities/1" || !state.is_string() ||
      (state != "missing" && state != "configured")) {
    return std::nullopt;
  }
  const json::Value& decisions = record["decisions"];
  if (!exact_keys(decisions, {"microphone", "rooms", "budget", "generators"})) return std::nullopt;
  json::Ordered out;
  out["schemaVersion"] = "zelph.vistrel-capabilities/1";
  out["policyState"] = state.get<std::string>();
  json::Ordered written = json::Ordered::object();
  bool any_configured = false;
  // Walking the fixed name list, not the received object, gives the output its order whatever
  // order the gateway used.
  for (std::string_view name : capability_names) {
    const json::Value& decision = decisions[std::string(name)];
    if (!exact_keys(decision, {"configured", "available", "code"})) return std::nullopt;
    const json::Value& configured = decision["configured"];
    const json::Value& available = decision["available"];
    const json::Value& code = decision["code"];
    if (!configured.is_boolean() || !available.is_boolean() || !code.is_string()) {
      return std::nullopt;
    }
    const bool on = configured.get<bool>();
    // The code must follow from the name and the choice: "rooms" gives
    // "vistrel_rooms_runtime_unavailable" when configured and "vistrel_rooms_disabled" when not.
    const std::string expected = "vistrel_" + std::string(name) +
                                 (on ? "_runtime_unavailable" : "_disabled");
    // Since a true value is rejected here, the false written below is the received one.
    if (available.get<bool>() || code != expected) return std::nullopt;
    any_configured = any_configured || on;
    json::Ordered one;
    one["configured"] = on;
    one["available"] = false;
    one["code"] = expected;
    written[std::string(name)] = std::move(one);
  }
  // The rule runs one way: a "missing" policy with any capability configured is contradictory,
  // while a "configured" policy with all four off is accepted.
  if (any_configured && state != "configured") return std::nullopt;
  out["decisions"] = std::move(written);
  return out;
}

// A code is accepted only together with its HTTP status. For example, "app_state_unavailable"
// passes with 401 or 503 but not with 403, and a status outside these four passes with nothing.
bool refusal_listed(std::uint16_t status, const std::string& code) {
  auto among = [&](std::initializer_list<std::string_view> codes) {
    for (std::string_view listed : codes) {
      if (listed == code) return true;
    }
    return false;
  };
  switch (status) {
    case 400:
      return among({"vistrel_capabilities_invalid_request"});
    case 401:
      return among({"app_token_invalid", "app_token_required", "app_state_unavailable"});
    case 403:
      return among({"app_token_revoked", "app_scope_missing", "app_connections_disabled"});
    case 503:
      return among({"app_gateway_busy", "app_state_unavailable", "vistrel_policy_busy",
                    "vistrel_policy_invalid", "vistrel_policy_unsafe_path",
                    "vistrel_policy_unavailable", "app_operation_journal_unavailable"});
    default:
      return false;
  }
}

// The answer judged: the record, or the code to answer.
Result<json::Ordered> judge(std::uint16_t status, std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return fail(std::string(invalid_response));
  const json::Value& envelope = *parsed;
  auto said = envelope.find("status");
  if (said == envelope.end() || !said->is_string()) return fail(std::string(invalid_response));
  if (*said == "ok") {
    // The key check comes first because the later tests index the envelope. An "ok" body under a
    // status other than 200 is malformed, as is one with an additional member.
    if (!exact_keys(envelope, {"status", "schemaVersion", "capabilities"}) ||
        !envelope["schemaVersion"].is_string() || status != 200 ||
        envelope["schemaVersion"] != gateway_schema) {
      return fail(std::string(invalid_response));
    }
    auto record = judged_capabilities(envelope["capabilities"]);
    if (!record) return fail(std::string(invalid_response));
    return std::move(*record);
  }
  if (*said == "refused") {
    if (!exact_keys(envelope, {"status", "schemaVersion", "code"}) ||
        !envelope["schemaVersion"].is_string() || !envelope["code"].is_string() ||
        envelope["schemaVersion"] != gateway_schema) {
      return fail(std::string(invalid_response));
    }
    const std::string& code = envelope["code"].get_ref<const std::string&>();
    // Only listed codes are passed on; an unlisted one becomes the invalid-response code, so
    // arbitrary gateway text does not reach the caller as an error.
    if (!refusal_listed(status, code)) return fail(std::string(invalid_response));
    return fail(code);
  }
  return fail(std::string(invalid_response));
}

}  // namespace

// The credential is taken once and compared with the held one before and after the request,
// because the lock is not kept while the gateway is contacted. The answer is judged only for its
// content; whether it may still be used depends on the second comparison.
Result<json::Ordered> VistrelAppClient::authorized_capabilities() {
  auto credential = handoff_credential(std::nullopt);
  if (!credential) return fail(std::move(credential.error()));
  auto base = m_peer.verified_base();
  if (!base) return fail(std::move(base.error().code));
  // The connection may have changed while the gateway was being verified, and a token that is no
  // longer the held one must not be sent.
  auto current = capability_credential_current(*credential);
  if (!current) return fail(std::move(current.error()));
  if (!*current) return fail("vistrel_app_credential_changed");
  auto answer = m_peer.http().send({.method = "GET",
                                    .url = *base + "/v1/app/vistrel/capabilities",
                                    .bearer = credential->token});
  if (!answer) return fail(std::move(answer.error().code));
  Result<json::Ordered> result = judge(answer->status, answer->body);
  // Even a well-formed record is dropped when the credential changed during the request, since it
  // would describe a connection that is no longer in place.
  auto still = capability_credential_current(*credential);
  if (!still) return fail(std::move(still.error()));
  if (!*still) return fail("vistrel_app_credential_changed");
  // Only these two codes say the token itself is finished, so only they end the connection;
  // "app_scope_missing" or "app_gateway_busy" leave it alone. After a successful marking, the
  // gateway's code is still what the caller gets.
  if (!result && (result.error() == "app_token_invalid" || result.error() == "app_token_revoked")) {
    if (auto marked = mark_capability_credential_revoked(*credential, result.error()); !marked) {
      return fail(std::move(marked.error()));
    }
  }
  return result;
}

}  // namespace wf::vistrel
