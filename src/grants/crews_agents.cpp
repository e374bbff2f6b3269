/*
 * Checks the values of two agent requests and builds their JSON objects. Each check function
 * returns the first failure it meets, and its matching object function copies the same values
 * without testing them, so the check has to come first. Optional values that are absent pass the
 * checks and appear in the objects as null.
 */
#include "grants/crews_agents.hpp"

#include "grants/crews_text.hpp"
#include "hub/hub_requests.hpp"

namespace wf::grants {

namespace {

// Null instead of a left-out key keeps the set of keys the same in every object.
json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

bool card_digest_form(std::string_view digest) {
  // 71 is the 7 characters of "sha256:" plus 64 digits. Upper-case hex is refused, so a digest has
  // one accepted spelling.
  if (digest.size() != 71 || !digest.starts_with("sha256:")) return false;
  for (char c : digest.substr(7)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Status check_instance_create(const CrewsInstanceCreate& r) {
  const std::string prefix = "the agent cannot be added: ";
  // Connector types and roles are matched exactly, case included.
  if (r.connectorType != "mcp-join" && r.connectorType != "pool-model" &&
      r.connectorType != "provider-key") {
    return fail(prefix + "its connector is not one this build knows");
  }
  if (!crews_words_valid(r.name, 48) || !crews_words_valid(r.badge, 4)) {
    return fail(prefix + "a name is 1 to 48 characters and a badge 1 to 4, never a key");
  }
  // An absent connection or model id passes whatever the connector type: no rule here ties them
  // together.
  if (r.connectionId) {
    // This failure is handed on in the validator's own words, without the prefix the other
    // refusals carry.
    if (auto ok = hub::validate_uuid_public(*r.connectionId); !ok) return ok;
  }
  if (r.modelId && !crews_model_id_valid(*r.modelId)) {
    return fail(prefix + "a model is named by its id");
  }
  if (r.role != "lead" && r.role != "worker" && r.role != "solo") {
    return fail(prefix + "its role is lead, worker or solo");
  }
  if (!crews_adapter_valid(r.adapterId, r.adapterVersion)) {
    return fail(prefix + "its adapter is named by its id and version");
  }
  return {};
}

json::Value instance_create_object(const CrewsInstanceCreate& r) {
  return json::Value{{"adapterId", r.adapterId},
                     {"adapterVersion", r.adapterVersion},
                     {"badge", r.badge},
                     {"connectionId", optional_text(r.connectionId)},
                     {"connectorType", r.connectorType},
                     {"modelId", optional_text(r.modelId)},
                     {"name", r.name},
                     {"role", r.role}};
}

Status check_ceiling_set(const std::string& instance_id, const std::optional<std::string>& sha256,
                         const CrewsFamilies& f) {
  if (auto ok = hub::validate_uuid_public(instance_id); !ok) return ok;
  // No digest at all is acceptable; one that is given must have the full form.
  if (sha256 && !card_digest_form(*sha256)) {
    return fail("a card's digest is sha256: and 64 lower-case hex digits");
  }
  // Pointers spare copying the five strings. The refusal is the same whichever family is wrong,
  // and a value such as "Allowed" or an empty one fails.
  for (const std::string* state : {&f.rooms, &f.pool, &f.tools, &f.storage, &f.spend}) {
    if (*state != "allowed" && *state != "off") return fail("each family is allowed or off");
  }
  return {};
}

json::Value ceiling_set_object(const std::string& instance_id,
                               const std::optional<std::string>& sha256, const CrewsFamilies& f) {
  // Every inner pair begins with a string, so the nested list becomes an object keyed by family
  // and not an array.
  return json::Value{{"families",
                      {{"pool", f.pool},
                       {"rooms", f.rooms},
                       {"spend", f.spend},
                       {"storage", f.storage},
                       {"tools", f.tools}}},
                     {"instanceId", instance_id},
                     {"sha256", optional_text(sha256)}};
}

}  // namespace wf::grants
