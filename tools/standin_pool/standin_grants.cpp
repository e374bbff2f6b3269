/*
 * Keeps tool grants and site keys in memory and answers the verbs that change or list them. Both
 * are given in two steps: a card verb returns a text with its digest, and the grant or mint verb
 * rebuilds the text from its own request and goes ahead only if the digest sent along matches.
 * Revoking marks an entry and leaves it in its list. A verb that belongs elsewhere yields no
 * value, so the caller can try its next helper.
 */
#include "standin_grants.hpp"

#include <cstdio>

#include "core/time_text.hpp"
#include "core/encoding.hpp"

namespace wf::standin {

namespace {

constexpr std::string_view envelope = "zelph.agent-control/1";
constexpr std::string_view tool_name = "say-hello";

json::Value ok(json::Value fields = json::Value::object()) {
  fields["schemaVersion"] = envelope;
  fields["status"] = "ok";
  return fields;
}

json::Value refused(std::string code, std::string cause) {
  return {{"schemaVersion", envelope}, {"status", "refused"}, {"code", std::move(code)},
          {"cause", std::move(cause)}};
}

// Returns a reference, so the fallback is static and outlives the call. Callers can read fields
// from it without first asking whether the request had the object.
const json::Value& nested(const json::Value& request, const char* key) {
  static const json::Value empty = json::Value::object();
  auto it = request.find(key);
  return it != request.end() && it->is_object() ? *it : empty;
}

std::string text_of(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The digest the page compares: 64 lower-case hex digits of the card's SHA-256.
std::string card_digest(const std::string& card) { return wf::sha256_digest(card).substr(7); }

// The text must depend on nothing but the request, since tools-grant builds it a second time to
// check the digest; a time or a counter in it would make every card stale. The limits named here,
// 6 and 100, are repeated in the stored grant and must change together with it.
std::string tool_card(const json::Value& t) {
  return "Tool card — " + text_of(t, "toolName") + "\n\nThe " + text_of(t, "callerKind") + " " +
         text_of(t, "callerId") +
         " may run this tool on this machine with the arguments it sends, up to 6 times a "
         "minute and 100 times a day, until you revoke the grant.\nThe tool runs as you, "
         "without a shell. Revoking it stops the next call and kills a running one.\n";
}

// Origins enter in the order given, so the same origins in another order make another digest. An
// entry that is no string shows as "?".
std::string site_key_card(const json::Value& s) {
  std::string origins;
  if (auto it = s.find("allowedOrigins"); it != s.end() && it->is_array()) {
    for (const auto& o : *it) origins += "  " + (o.is_string() ? o.get<std::string>() : "?") + "\n";
  }
  return "Site key card — " + text_of(s, "label") +
         "\n\nThis key is PUBLIC: it sits in your page's source, and anyone can copy it.\n"
         "Visitors of these origins may chat with the bot " +
         text_of(s, "botId") + ":\n" + origins +
         "Each visitor is bounded by the limits you chose; revoke the key to stop it.\n";
}

}  // namespace

// The fixed part has 24 characters and the counter is padded to 12, which with the terminator
// fills the 37 bytes. The first id ends in 000000000001. Grants and site keys draw from the same
// counter, so their ids never run in separate series.
std::string StandinGrants::next_id() {
  char id[37];
  std::snprintf(id, sizeof id, "5a1c0e2d-0000-4000-8000-%012u", ++m_counter);
  return id;
}

// The label replaces the node id once one is set: with the label "desk" the router name is
// "desk__say-hello". Revoked grants are still listed, marked by their revokedAt.
json::Value StandinGrants::tool_view(const std::string& node_id) const {
  return {{"config", {{"valid", true}}},
          {"offers", json::Value::array({{{"name", tool_name},
                                          {"routerName", (m_label ? *m_label : node_id) + "__" +
                                                             std::string(tool_name)},
                                          {"kind", "program"},
                                          {"digest", "sha256:standin"},
                                          {"destructive", false},
                                          {"preview", false},
                                          {"timeoutSeconds", 30}}})},
          {"grants", m_grants},
          {"inFlight", json::Value::array()},
          {"deviceLabel", m_label ? *m_label : node_id},
          {"labelDeclared", m_label.has_value()}};
}

std::optional<json::Value> StandinGrants::answer(std::string_view verb, const json::Value& request) {
  const json::Value& tools = nested(request, "tools");
  const json::Value& keys = nested(request, "siteKeys");
  if (verb == "tools-card") {
    if (text_of(tools, "toolName") != tool_name) return refused("tool_unknown", "No such tool is declared.");
    const std::string card = tool_card(tools);
    return ok({{"card", card}, {"cardSha256", card_digest(card)}});
  }
  if (verb == "tools-grant") {
    // The card is rebuilt from this request, so a caller id that differs from the one shown on the
    // card changes the digest and the grant is refused.
    if (text_of(tools, "cardSha256") != card_digest(tool_card(tools))) {
      return refused("card_stale", "The card changed; read it again.");
    }
    m_grants.push_back({{"grantId", next_id()},
                        {"caller", {{"kind", text_of(tools, "callerKind")}, {"id", text_of(tools, "callerId")}}},
                        {"tool", {{"name", text_of(tools, "toolName")}}},
                        {"perMinute", 6},
                        {"perDay", 100},
                        {"origins", json::Value::array({"local"})},
                        {"grantedAt", chrono_now()}});
    return ok();
  }
  if (verb == "tools-revoke") {
    for (auto& grant : m_grants) {
      // Skips grants already revoked, which keeps the first revocation time; revoking the same id
      // twice ends in "grant_unknown".
      if (grant["grantId"] == text_of(tools, "grantId") && !grant.contains("revokedAt")) {
        grant["revokedAt"] = chrono_now();
        return ok({{"inFlightKilled", 0}});
      }
    }
    return refused("grant_unknown", "No such grant.");
  }
  if (verb == "tools-kill") return refused("call_unknown", "No such call is running.");
  if (verb == "tools-label") {
    m_label = text_of(tools, "label");
    return ok();
  }
  if (verb == "site-keys-list") return ok({{"siteKeys", m_site_keys}});
  if (verb == "site-keys-card") {
    const std::string card = site_key_card(keys);
    return ok({{"card", card}, {"cardSha256", card_digest(card)}});
  }
  if (verb == "site-keys-mint") {
    json::Value facts = keys;
    facts.erase("acknowledged");
    facts.erase("cardSha256");
    // Label, bot id and origins must be those of the card that was read, or the digests differ and
    // no key is made.
    if (text_of(keys, "cardSha256") != card_digest(site_key_card(facts))) {
      return refused("card_stale", "The card changed; read it again.");
    }
    const std::string key_id = next_id();
    // Some fields change name on the way in: perMinute is stored as rateLimitPerMinute and perDay
    // as dailyCompletionTokenBudget. Numbers left out become 0 and missing origins an empty list.
    m_site_keys.push_back({{"keyId", key_id},
                           {"label", text_of(keys, "label")},
                           {"botId", text_of(keys, "botId")},
                           {"allowedOrigins", keys.value("allowedOrigins", json::Value::array())},
                           {"rateLimitPerMinute", keys.value("perMinute", 0)},
                           {"dailyCompletionTokenBudget", keys.value("perDay", 0)},
                           {"maxAnswerTokens", keys.value("maxAnswerTokens", 0)},
                           {"usage", {{"completionTokensToday", 0}, {"completionTokensInFlight", 0}}},
                           {"createdAt", chrono_now()},
                           {"lastUsedAt", nullptr}});
    // Skips the 24 fixed characters of the id and keeps its 12 digits, so an id ending in
    // 000000000002 gives "wfsk_standin_000000000002".
    return ok({{"key", "wfsk_standin_" + key_id.substr(24)}});
  }
  if (verb == "site-keys-revoke") {
    for (auto& row : m_site_keys) {
      if (row["keyId"] == text_of(keys, "keyId") && !row.contains("revokedAt")) {
        row["revokedAt"] = chrono_now();
        return ok();
      }
    }
    return refused("key_unknown", "No such key.");
  }
  if (verb == "crews-connections-list") return ok({{"connections", json::Value::array()}});
  if (verb == "crews-instances-list") return ok({{"instances", json::Value::array()}});
  // Must follow the two list verbs above, which share the prefix and would otherwise be refused
  // too.
  if (verb.starts_with("crews-")) {
    return refused("provider_key_custody_unavailable",
                   "The stand-in daemon keeps no provider keys and runs no agents.");
  }
  return std::nullopt;
}

}  // namespace wf::standin
