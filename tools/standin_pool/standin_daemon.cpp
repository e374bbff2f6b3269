/*
 * Answers parsed control requests from state kept in memory. A request first passes the envelope
 * check, then one lock is taken and held while its verb is matched against a chain of tests; verbs
 * not matched here go in turn to the grants, social and chat helpers, and what none of them takes
 * is refused. Policy reads, policy writes and door turn-offs share one policy object and a
 * revision counter, which a writer must quote back to be let in. When an identity file is set, its
 * presence on disk is looked up anew to decide whether the machine counts as joined.
 */
#include "standin_daemon.hpp"

#include <array>
#include <cstdio>
#include <span>
#include <string_view>

#include "core/encoding.hpp"
#include "core/time_text.hpp"

namespace wf::standin {

namespace {

constexpr std::string_view envelope = "zelph.agent-control/1";

json::Value ok(json::Value fields = json::Value::object()) {
  fields["schemaVersion"] = envelope;
  fields["status"] = "ok";
  return fields;
}

// The policy fields each door consists of, as the application's door table names them.
struct Door {
  std::string_view word;
  // Room for the largest door, which has three fields; a door with fewer leaves the rest as empty
  // views, and disable_door skips those.
  std::array<std::string_view, 3> fields;
};

constexpr std::array<Door, 11> doors{{
    {"agent-access", {"agentAccess"}},
    {"native-jobs", {"nativeJobs"}},
    {"teach", {"teach"}},
    {"app-connections", {"appConnections"}},
    {"engine-door", {"engineDoor"}},
    {"engine-models", {"engineModels", "engineServe", "engineExternalInference"}},
    {"compatibility-ports", {"compatibilityPorts"}},
    {"mesh", {"mesh"}},
    {"away-hub-access", {"awayHubAccess"}},
    {"guest-hub-access", {"guestHubAccess"}},
    {"agent-messaging", {"agentMessagingSend", "agentMessagingInbound"}},
}};

// The policy before any write, with every door shut. agentMessagingInbound is a word rather than a
// boolean, so its shut state is "off" and not false; disable_door keeps to the same form.
json::Value starting_policy() {
  return json::Value{
      {"enabled", true},
      {"idleSeconds", 300},
      {"onlyOnAc", true},
      {"minBatteryPercent", 40},
      {"storageBudgetBytes", 20ull * 1024 * 1024 * 1024},
      {"activeHours", {{"start", "08:00"}, {"end", "23:00"}}},
      {"agentAccess", false},
      {"nativeJobs", false},
      {"appConnections", false},
      {"mesh", false},
      {"awayHubAccess", false},
      {"guestHubAccess", false},
      {"engineDoor", false},
      {"engineModels", false},
      {"compatibilityPorts", false},
      {"engineServe", false},
      {"engineExternalInference", false},
      {"teach", false},
      {"updates", "notify"},
      {"diagnostics", "ask"},
      {"shareCeilings",
       {{"cpuPercent", 50}, {"gpuPercent", 50}, {"ramPercent", 40}, {"diskPercent", 25}}},
      {"agentMessagingSend", false},
      {"agentMessagingInbound", "off"},
  };
}

// Null stands for both "not an object" and "no such key", which lets callers walk nested requests
// without separate type checks. The result points into the object given.
const json::Value* member(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

json::Value refusal(std::string code, std::string cause) {
  return json::Value{{"schemaVersion", envelope},
                     {"status", "refused"},
                     {"code", std::move(code)},
                     {"cause", std::move(cause)}};
}

// The parameter has been moved from by the time the body runs, so the voice is read from
// m_identity. m_social is also built from m_identity, which must therefore stay declared before
// it.
StandinDaemon::StandinDaemon(MachineIdentity identity)
    : m_identity(std::move(identity)), m_policy(starting_policy()) {
  m_chat.set_voice(m_identity.chat_voice);
}

bool StandinDaemon::shut_down() const {
  // The flag is set by answer, which may run on another thread, so it is read under the same lock.
  std::lock_guard lock(m_lock);
  return m_shut_down;
}

// The counter as 64 hex digits padded with zeros, plus the terminator: revision 1 is 63 zeros and
// a 1, revision 16 ends in "10". Writers must send back exactly this text, so its form has to be
// the same in reads and in checks. The caller holds the lock.
std::string StandinDaemon::revision() const {
  char text[65];
  std::snprintf(text, sizeof(text), "%064llx", static_cast<unsigned long long>(m_revision));
  return text;
}

// policy_write compares this object as a whole, so a field added here must also be sent back by
// whoever writes the policy.
json::Value StandinDaemon::policy_identity() const {
  return json::Value{{"hubUrl", m_identity.hub_url},
                     {"nodeId", m_identity.node_id},
                     {"poolId", m_identity.pool_id}};
}

// Stores the path without looking at it. The file is tested when a request needs it, so the
// machine turns joined, or unjoined again, without a restart.
void StandinDaemon::joined_when_present(std::filesystem::path identity_file) {
  std::lock_guard hold(m_lock);
  m_identity_file = std::move(identity_file);
}

// Reads the policy, the grants and the other shared state without locking, so the caller must
// already hold m_lock.
json::Value StandinDaemon::status_answer() const {
  if (m_identity_file && !std::filesystem::exists(*m_identity_file)) {
    // A machine in no pool: the daemon runs, but names no node, pool or hub.
    return ok({{"nodeId", nullptr},
               {"policyStatus", "missing"},
               {"identity", nullptr},
               {"hub", nullptr},
               {"receipts", json::Value::array()},
               {"halt", {{"halted", false}}},
               {"software", {{"agentVersion", "0.1.49-standin"}, {"releaseSequence", 149}}}});
  }
  // The revision goes into a copy, because m_policy holds none: a stored one would go stale at the
  // next change.
  json::Value policy = m_policy;
  policy["revision"] = revision();
  // A policy written without "enabled" counts as not contributing, since a write replaces the
  // former policy whole.
  const bool enabled = m_policy.value("enabled", false);
  return ok({
      {"nodeId", m_identity.node_id},
      {"policyStatus", "loaded"},
      {"policy", std::move(policy)},
      {"policyIdentity", policy_identity()},
      {"eligibility", enabled ? "eligible" : "not-contributing"},
      {"halt", {{"halted", false}}},
      {"receipts", json::Value::array()},
      {"tools", m_grants.tool_view(m_identity.node_id)},
      {"identity", {{"nodeId", m_identity.node_id}, {"poolId", m_identity.pool_id}}},
      {"hub", {{"url", m_identity.hub_url}, {"reachable", true}}},
      {"lastHeartbeat", chrono_now()},
      {"software", {{"agentVersion", "0.1.49-standin"}, {"releaseSequence", 149}}},
      {"updates", {{"channel", "stable"}, {"pending", nullptr}}},
      {"packageUpdate",
       {{"state", "idle"},
        {"supported", true},
        {"lastCheck", {{"code", "up_to_date"}}},
        {"running", {{"agentVersion", "0.1.49-standin"}, {"releaseSequence", 149}}}}},
      {"storage", {{"budgetBytes", m_policy.value("storageBudgetBytes", 0ull)},
                   {"usedBytes", 1536ull * 1024 * 1024}}},
      {"seal", {{"keyring", {{"present", false}}}}},
      {"sealedWebdav", {{"enabled", m_webdav_enabled}, {"port", nullptr}}},
      {"capabilities",
       {{"memoryBytes", 16ull * 1024 * 1024 * 1024}, {"cpuCores", 8}, {"gpu", nullptr}}},
      {"diagnosticsReporting", diagnostics_reporting()},
      {"tools", json::Value::array()},
      {"bridges", m_social.bridges()},
      {"apps", m_apps != nullptr ? m_apps->apps() : json::Value::array()},
  });
}

namespace {

// The one report the stand-in's diagnostics record holds while it has incidents.
constexpr std::string_view report_text =
    "stand-in diagnostics report\n"
    "incident: the hub at hub.standin.invalid did not answer a heartbeat\n";

// Drops the "sha256:" prefix, so that status and diagnostics-show both give bare hex digits for
// the same report.
std::string report_digest() {
  return wf::sha256_digest(report_text).substr(std::string_view("sha256:").size());
}

}  // namespace

// The frozen report exists only while incidents are pending; after a discard it is null. A policy
// that leaves out "diagnostics" reads as "ask".
json::Value StandinDaemon::diagnostics_reporting() const {
  json::Value frozen = nullptr;
  if (m_incidents > 0) {
    frozen = {{"sha256", report_digest()}, {"sizeBytes", report_text.size()}};
  }
  return {{"mode", m_policy.value("diagnostics", "ask")},
          {"pendingIncidents", m_incidents},
          {"frozenReport", std::move(frozen)},
          {"lastSent", nullptr},
          {"supportOriginConfigured", false}};
}

// Tests run from top to bottom and the first match answers, so a verb's place in the chain
// matters. A request with a wrong envelope or a verb that is no string is refused before any state
// is touched.
json::Value StandinDaemon::answer(const json::Value& request) {
  const json::Value* schema = member(request, "schemaVersion");
  const json::Value* verb_value = member(request, "verb");
  if (schema == nullptr || *schema != envelope || verb_value == nullptr ||
      !verb_value->is_string()) {
    return refusal("malformed_control_request", "the request is not a zelph.agent-control/1 one");
  }
  const std::string verb = verb_value->get<std::string>();
  // Held until the answer is returned, so a check and the change that follows it cannot be split
  // by another request. The mutex is not recursive: code reached from here must not call
  // shut_down() or joined_when_present(), which lock it again.
  std::lock_guard lock(m_lock);

  if (verb == "status") {
    json::Value status = status_answer();
    // A status without a policy comes from a machine in no pool; no pending ask is approved for
    // it.
    if (m_apps != nullptr && status.contains("policy")) {
      // App connections are on exactly when the policy's App connections door is open; the
      // gateway refuses new asks while it is shut.
      const bool on = m_policy.value("appConnections", false);
      m_apps->set_enabled(on);
      for (const std::string& id : m_apps->pending_request_ids()) m_apps->approve(id);
      status["policy"]["effectiveAppConnections"] = on;
      // Read again because the list status_answer put in was taken before the approvals above.
      status["apps"] = m_apps->apps();
    }
    return status;
  }
  if (m_apps != nullptr && verb.starts_with("app-")) {
    const json::Value* app = member(request, "app");
    // A missing or non-string field becomes an empty id, which is handed to the registry like any
    // other; no separate refusal is made here.
    auto id = [&](const char* key) {
      const json::Value* value = app != nullptr ? member(*app, key) : nullptr;
      return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
    };
    if (verb == "app-approve") return m_apps->approve(id("requestId"));
    if (verb == "app-deny") return m_apps->deny(id("requestId"));
    if (verb == "app-revoke") return m_apps->revoke(id("tokenId"));
    if (verb == "app-forget") return m_apps->forget(id("tokenId"));
  }
  if (m_handoffs != nullptr && verb.starts_with("vistrel-handoff-")) {
    const json::Value* vistrel = member(request, "vistrel");
    // Without a "vistrel" object in the request the desk is given an empty one.
    const json::Value given = vistrel != nullptr ? *vistrel : json::Value::object();
    if (verb == "vistrel-handoff-approve") return m_handoffs->owner_approve(given);
    if (verb == "vistrel-handoff-revoke") return m_handoffs->owner_revoke(given);
    if (verb == "vistrel-handoff-status") return m_handoffs->owner_status();
  }
  if (verb == "policy-read") {
    json::Value policy = m_policy;
    policy["revision"] = revision();
    return ok({{"nodeId", m_identity.node_id},
               {"policyStatus", "loaded"},
               {"policy", std::move(policy)},
               {"policyIdentity", policy_identity()}});
  }
  if (verb == "policy-write") return policy_write(request);
  if (verb == "policy-disable-door") return disable_door(request);
  // A machine in no pool yet has no pool to read, to judge ready or to ask.
  if (m_identity_file && !std::filesystem::exists(*m_identity_file) &&
      (verb == "readiness" || verb == "pool-availability" || verb.starts_with("consume-chat-"))) {
    return refusal("not_joined", "this machine is in no pool yet");
  }
  if (verb == "readiness") {
    // One machine, fresh and contributing: the stand-in pool is ready to answer.
    return ok({{"readiness",
                {{"verdict", "ready"},
                 {"headline", "Your pool can answer: this machine is live and serving."},
                 {"findings", json::Value::array()},
                 {"device", {{"agentVersion", "0.1.49-standin"}}},
                 {"pool", {{"availability", {{"nodes", {{"fresh", 1}, {"total", 1}}},
                                             {"light", "green"}}}}},
                 {"checkedAt", chrono_now()}}}});
  }
  if (verb == "account-status") {
    return ok({{"account", {{"state", "signed-in"}, {"nodeId", m_identity.node_id}}}});
  }
  if (verb == "agents-list") {
    return ok({{"here", json::Value::array()}, {"elsewhere", json::Value::array()}});
  }
  if (verb == "lan-status") {
    return ok({{"lan",
                {{"enabled", false},
                 {"note", "sharing with your other computers here is off"},
                 {"mesh", {{"enabled", false}, {"peers", json::Value::array()}}},
                 {"peers", json::Value::array()}}}});
  }
  if (verb == "disk-benchmark" || verb == "host-bandwidth-benchmark") {
    return ok({{"queued", true}, {"alreadyPending", false}});
  }
  if (verb == "advertise") return ok({});
  if (verb == "diagnostics-show") {
    if (m_incidents == 0) return refusal("no_incidents", "the diagnostics record is empty");
    return ok({{"reportText", report_text},
               {"sha256", report_digest()},
               {"sizeBytes", report_text.size()},
               {"frozen", true}});
  }
  if (verb == "diagnostics-send") {
    return refusal("support_origin_missing", "the stand-in pool names nowhere to send reports");
  }
  if (verb == "diagnostics-discard") {
    // The count is kept before it is cleared so that the answer can tell what was dropped. The
    // first discard gives 1 and true, a second one 0 and false.
    const int discarded = m_incidents;
    m_incidents = 0;
    return ok({{"incidents", discarded}, {"frozen", discarded > 0}});
  }
  if (verb == "hardware-scan") {
    return ok({{"sensingError", nullptr},
               {"capabilities",
                {{"memoryBytes", 16ull * 1024 * 1024 * 1024},
                 {"storageAvailableBytes", 200ull * 1024 * 1024 * 1024}}}});
  }
  if (verb == "sealed-webdav-status") {
    return ok({{"sealedWebdav", {{"enabled", m_webdav_enabled}, {"port", nullptr}}}});
  }
  // Despite its name, the verb also turns the feature off, by sending false. The field must be a
  // real boolean; a missing one changes nothing.
  if (verb == "sealed-webdav-enable") {
    const json::Value* storage = member(request, "storage");
    const json::Value* enabled = storage ? member(*storage, "enabled") : nullptr;
    if (enabled == nullptr || !enabled->is_boolean()) {
      return refusal("invalid_request", "storage.enabled must be true or false");
    }
    m_webdav_enabled = enabled->get<bool>();
    return ok({{"sealedWebdav", {{"enabled", m_webdav_enabled}, {"port", nullptr}}}});
  }
  if (verb == "update-check" || verb == "package-update-check") {
    return ok({{"alreadyPending", false}, {"pending", "a check of the update lane"}});
  }
  // Each helper returns nothing for a verb it does not own, and the search moves on. The grants
  // helper claims every verb starting with "crews-", so such a verb never gets past this line.
  if (auto grants = m_grants.answer(verb, request)) return *grants;
  if (verb == "shutdown") {
    // Only raises the flag that shut_down() reports; the request itself still gets its normal
    // answer.
    m_shut_down = true;
    return ok({{"stopping", true}});
  }
  if (auto social = m_social.answer(verb, request)) return *social;
  if (auto chat = m_chat.answer(verb, request)) return *chat;
  return refusal("unknown_control_verb",
                 "the stand-in daemon does not know the verb \"" + verb + "\"");
}

// All checks come before the first change, so a refused write leaves both the policy and its
// revision as they were.
json::Value StandinDaemon::policy_write(const json::Value& request) {
  const json::Value* body = member(request, "policy");
  if (body == nullptr || !body->is_object()) {
    return refusal("invalid_request", "a policy write carries a policy object");
  }
  const json::Value* identity = member(*body, "expectedIdentity");
  // The whole object is compared: a missing, extra or differing field is a mismatch, even if the
  // node id is right.
  if (identity == nullptr || *identity != policy_identity()) {
    return refusal("identity_mismatch", "the write names another node, pool or hub");
  }
  // Guards against lost updates. If two callers read revision 1 and both write, the first write
  // moves the revision to 2 and the second is refused until its caller reads again.
  const json::Value* expected = member(*body, "expectedRevision");
  if (expected == nullptr || *expected != revision()) {
    return refusal("revision_mismatch", "the policy changed since it was read");
  }
  // A write replaces the whole policy: what the body leaves out is no longer said.
  json::Value next = *body;
  // These two fields only guard the write. Left in, they would be stored as policy and come back
  // in every later read.
  next.erase("expectedIdentity");
  next.erase("expectedRevision");
  m_policy = std::move(next);
  ++m_revision;
  json::Value policy = m_policy;
  policy["revision"] = revision();
  return ok({{"nodeId", m_identity.node_id},
             {"policyStatus", "loaded"},
             {"policy", std::move(policy)},
             {"policyIdentity", policy_identity()}});
}

// Asks for the node but for no revision, so a door can be shut even by a caller whose view of the
// policy is out of date. The epoch may be of any type; it is not compared with anything, only
// handed back.
json::Value StandinDaemon::disable_door(const json::Value& request) {
  const json::Value* door = member(request, "door");
  const json::Value* target = door ? member(*door, "target") : nullptr;
  const json::Value* node = door ? member(*door, "expectedNodeId") : nullptr;
  const json::Value* epoch = door ? member(*door, "actionEpoch") : nullptr;
  if (target == nullptr || !target->is_string() || epoch == nullptr) {
    return refusal("invalid_request", "a door turn-off names its door and its epoch");
  }
  if (node == nullptr || *node != m_identity.node_id) {
    return refusal("identity_mismatch", "the turn-off names another node");
  }
  const std::string word = target->get<std::string>();
  for (const Door& known : doors) {
    if (known.word != word) continue;
    for (std::string_view field : known.fields) {
      // The door "mesh" fills one of three places; without this skip the other two would write a
      // policy field with an empty name.
      if (field.empty()) continue;
      // Assigning creates the field if an earlier write left it out, so the door is then stated as
      // shut. For "engine-models" this sets three fields to false.
      m_policy[std::string(field)] =
          field == "agentMessagingInbound" ? json::Value("off") : json::Value(false);
    }
    // Rises even if the door was already shut. A policy write based on an earlier read is then
    // refused, so it cannot reopen the door unnoticed.
    ++m_revision;
    return ok({{"nodeId", m_identity.node_id},
               {"door", word},
               {"actionEpoch", *epoch},
               {"policyIdentity", policy_identity()}});
  }
  return refusal("unknown_door", "the stand-in daemon has no door \"" + word + "\"");
}

}  // namespace wf::standin
