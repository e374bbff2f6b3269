/*
 * Decodes policy records from JSON and turns such records into the request bodies the daemon
 * reads. The three writers start from the same rails and add the optional members their record
 * has, leaving out the key of one not given. Words are checked against short fixed lists, and a
 * refused word ends the write with an error; numbers go in as the record holds them. Each body is
 * built locally, so a caller gets it whole or gets an error.
 */
#include "agent/policy_body.hpp"

#include <initializer_list>
#include <utility>

namespace wf::agent {

namespace {

bool one_of(std::string_view word, std::initializer_list<std::string_view> accepted) {
  for (auto candidate : accepted) {
    if (word == candidate) return true;
  }
  return false;
}

// Puts a member only when the record gives it; the daemon reads an absent key as "not said".
template <class T>
void put_given(json::Value& body, const char* key, const std::optional<T>& value) {
  // The test is on the optional, not on its value: a mesh of false or a budget of 0 is written, an
  // empty optional is not.
  if (value) body[key] = *value;
}

json::Value active_hours_json(const ActiveHoursBody& hours) {
  json::Value out = json::Value::object();
  out["start"] = hours.start;
  out["end"] = hours.end;
  return out;
}

// The six members every body carries, from the rails every record shares.
template <class Toggle>
json::Value rails_body(const Toggle& toggle) {
  json::Value body = json::Value::object();
  body["expectedIdentity"] = toggle.expectedTarget.identity();
  body["expectedRevision"] = toggle.expectedRevision;
  body["enabled"] = toggle.enabled;
  body["idleSeconds"] = toggle.idleSeconds;
  body["onlyOnAc"] = toggle.onlyOnAc;
  body["minBatteryPercent"] = toggle.minBatteryPercent;
  return body;
}

// activeHours, the checked update word and the ceilings: the part of the body all three
// writers share after the rails.
template <class Toggle>
Status put_hours_updates_ceilings(json::Value& body, const Toggle& toggle) {
  if (toggle.activeHours) body["activeHours"] = active_hours_json(*toggle.activeHours);
  if (toggle.updates) {
    // The rails and hours are already in the body when a word is refused here, so callers must
    // drop the body on failure.
    if (auto checked = check_updates_word(*toggle.updates); !checked) return checked;
    body["updates"] = *toggle.updates;
  }
  if (toggle.shareCeilings) body["shareCeilings"] = share_ceilings_json(*toggle.shareCeilings);
  return {};
}

}  // namespace

// JSON null is a success with an empty optional, meaning no ceilings were given; a value that does
// not decode is an error, so the caller can tell the two apart.
Result<std::optional<ShareCeilingsBody>> read_share_ceilings_body(const json::Value& value) {
  if (value.is_null()) return std::optional<ShareCeilingsBody>{};
  auto read = rec::decode<ShareCeilingsBody>(value);
  if (!read) return fail(std::move(read.error()));
  return std::optional<ShareCeilingsBody>(std::move(*read));
}

// Follows the same rule for null: an empty optional, not an error.
Result<std::optional<ActiveHoursBody>> read_active_hours_body(const json::Value& value) {
  if (value.is_null()) return std::optional<ActiveHoursBody>{};
  auto read = rec::decode<ActiveHoursBody>(value);
  if (!read) return fail(std::move(read.error()));
  return std::optional<ActiveHoursBody>(std::move(*read));
}

Result<PolicyToggle> read_policy_toggle(const json::Value& value) {
  return rec::decode<PolicyToggle>(value);
}

Result<GuestPolicyToggle> read_guest_policy_toggle(const json::Value& value) {
  return rec::decode<GuestPolicyToggle>(value);
}

Result<MembershipPolicyToggle> read_membership_policy_toggle(const json::Value& value) {
  return rec::decode<MembershipPolicyToggle>(value);
}

Status check_updates_word(std::string_view word) {
  // The comparison is exact, so "Off" with a capital letter is refused.
  if (one_of(word, {"off", "notify", "auto"})) return {};
  return fail(std::string(updates_word_refusal));
}

Status check_diagnostics_word(std::string_view word) {
  // "notify" and "auto" are accepted for updates but not here.
  if (one_of(word, {"off", "ask"})) return {};
  return fail(std::string(diagnostics_word_refusal));
}

Status check_inbound_word(std::string_view word) {
  if (one_of(word, {"off", "my-devices"})) return {};
  return fail(std::string(inbound_word_refusal));
}

// A record with no percentage set gives an empty object, which the writers still store;
// shareCeilings is left out only when the record itself is absent.
json::Value share_ceilings_json(const ShareCeilingsBody& ceilings) {
  json::Value out = json::Value::object();
  put_given(out, "gpuPercent", ceilings.gpuPercent);
  put_given(out, "cpuPercent", ceilings.cpuPercent);
  put_given(out, "ramPercent", ceilings.ramPercent);
  put_given(out, "diskPercent", ceilings.diskPercent);
  return out;
}

Result<json::Value> machine_policy_body(PolicyToggle toggle) {
  // The words first, so that a refused word never leaves half a body behind.
  if (toggle.updates) {
    if (auto checked = check_updates_word(*toggle.updates); !checked) return fail(checked.error());
  }
  if (toggle.diagnostics) {
    if (auto checked = check_diagnostics_word(*toggle.diagnostics); !checked) {
      return fail(checked.error());
    }
  }
  if (toggle.agentMessagingInbound) {
    if (auto checked = check_inbound_word(*toggle.agentMessagingInbound); !checked) {
      return fail(checked.error());
    }
  }

  // No check follows this point, so the rest cannot end in a refusal.
  json::Value body = rails_body(toggle);
  put_given(body, "storageBudgetBytes", toggle.storageBudgetBytes);
  // activeHours and shareCeilings are records, so they are turned into objects first instead of
  // going through put_given.
  if (toggle.activeHours) body["activeHours"] = active_hours_json(*toggle.activeHours);
  put_given(body, "agentAccess", toggle.agentAccess);
  put_given(body, "nativeJobs", toggle.nativeJobs);
  put_given(body, "appConnections", toggle.appConnections);
  put_given(body, "mesh", toggle.mesh);
  put_given(body, "awayHubAccess", toggle.awayHubAccess);
  put_given(body, "guestHubAccess", toggle.guestHubAccess);
  put_given(body, "engineDoor", toggle.engineDoor);
  put_given(body, "engineModels", toggle.engineModels);
  put_given(body, "compatibilityPorts", toggle.compatibilityPorts);
  put_given(body, "engineDoorLmStudio", toggle.engineDoorLmStudio);
  put_given(body, "engineDoorOllama", toggle.engineDoorOllama);
  put_given(body, "engineServe", toggle.engineServe);
  put_given(body, "engineExternalInference", toggle.engineExternalInference);
  put_given(body, "teach", toggle.teach);
  put_given(body, "appGatewayPort", toggle.appGatewayPort);
  put_given(body, "updates", toggle.updates);
  put_given(body, "diagnostics", toggle.diagnostics);
  if (toggle.shareCeilings) body["shareCeilings"] = share_ceilings_json(*toggle.shareCeilings);
  put_given(body, "agentMessagingSend", toggle.agentMessagingSend);
  put_given(body, "agentMessagingInbound", toggle.agentMessagingInbound);
  return body;
}

Result<json::Value> guest_policy_body(GuestPolicyToggle toggle) {
  json::Value body = rails_body(toggle);
  // The updates word is checked inside this call; on a refusal the return discards the local body
  // with the rails already in it.
  if (auto put = put_hours_updates_ceilings(body, toggle); !put) return fail(put.error());
  put_given(body, "agentAccess", toggle.agentAccess);
  put_given(body, "nativeJobs", toggle.nativeJobs);
  put_given(body, "mesh", toggle.mesh);
  put_given(body, "storageBudgetBytes", toggle.storageBudgetBytes);
  return body;
}

// Shares both helpers with the guest writer, so a change in put_hours_updates_ceilings reaches
// both bodies; machine_policy_body writes those members itself and needs the same change made
// there.
Result<json::Value> membership_policy_body(MembershipPolicyToggle toggle) {
  json::Value body = rails_body(toggle);
  if (auto put = put_hours_updates_ceilings(body, toggle); !put) return fail(put.error());
  return body;
}

}  // namespace wf::agent
