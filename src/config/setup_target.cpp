/*
 * Builds a snapshot of this machine's setup and checks such snapshots against each other or
 * against a daemon answer. home_setup_target gathers the settings, the identity state file and the
 * pool record, and stops at the first part that fails, with that part's error text.
 * activation_hub_url settles which hub URL goes in, and Target::verify has the last word on the
 * result.
 */
#include "config/setup_target.hpp"

#include "config/app_config.hpp"
#include "config/pool_record.hpp"
#include "config/state_fingerprint.hpp"

namespace wf::setup_target {
namespace {

bool eight_filled(const Target& t) {
  // nodeId is left out on purpose: home_setup_target stores "" when the settings hold no joined
  // node, and that target must still pass.
  return !t.poolId.empty() && !t.hubUrl.empty() && !t.socketPath.empty() && !t.statePath.empty() &&
         !t.stateFingerprint.empty() && !t.caPath.empty() && !t.activateTool.empty() &&
         !t.deactivateTool.empty();
}

bool same(const Target& a, const Target& b) {
  return a.nodeId == b.nodeId && a.poolId == b.poolId && a.hubUrl == b.hubUrl &&
         a.socketPath == b.socketPath && a.statePath == b.statePath &&
         a.stateFingerprint == b.stateFingerprint && a.caPath == b.caPath &&
         a.activateTool == b.activateTool && a.deactivateTool == b.deactivateTool;
}

}  // namespace

Status Target::verify(const Target& expected, const Target& current) {
  if (same(expected, current) && eight_filled(expected)) return {};
  return fail(std::string(changed_text));
}

Status Target::verify_status(std::string_view node_id, const json::Value& answer) {
  if (answer.is_object()) {
    auto status = answer.find("status");
    auto node = answer.find("nodeId");
    if (status != answer.end() && status->is_string() && *status == "ok" && node != answer.end() &&
        node->is_string() && !node->get_ref<const std::string&>().empty() &&
        (node_id.empty() || node->get_ref<const std::string&>() == node_id)) {
      return {};
    }
  }
  return fail(std::string(unconfirmed_text));
}

Result<std::string> activation_hub_url(const std::optional<HubWithPool>& pool_record_hub,
                                       const std::optional<HubWithPool>& configured_hub) {
  if (!pool_record_hub && !configured_hub) return fail(std::string(no_hub_text));
  if (!pool_record_hub) return configured_hub->first;
  // A configured hub without a pool cannot contradict the record, so the record wins. Record (A,
  // p1) gives A against configured (B, none) or (B, p1), but B against (B, p2). A record without a
  // pool also yields B there.
  if (!configured_hub || !configured_hub->second) return pool_record_hub->first;
  // The configuration names a pool: the record's URL serves only that same pool.
  if (!pool_record_hub->second || *pool_record_hub->second != *configured_hub->second) {
    return configured_hub->first;
  }
  return pool_record_hub->first;
}

Result<Target> home_setup_target() {
  auto settings = app_config::load_app_config();
  if (!settings) return fail("This machine's settings are unavailable");

  const std::string state_path = app_config::agent_state_path();
  auto state = config::read_small_file(state_path, identity_state_limit);
  if (!state) return fail("Identity state unavailable");
  auto parsed = json::parse(*state);
  // The parsed value is used only for this check that the state is a JSON object; the fingerprint
  // comes from the raw bytes.
  if (!parsed || !parsed->is_object()) return fail("Identity state unavailable");

  std::optional<HubWithPool> configured;
  if (settings->hubUrl) configured = HubWithPool{*settings->hubUrl, settings->poolId};
  auto hub_url = activation_hub_url(hub::pool_record_hub(), configured);
  if (!hub_url) return fail(std::move(hub_url.error()));

  // Checked after the hub URL, so a machine with neither hub nor pool gets the advice to join or
  // create one first.
  if (!settings->poolId) return fail("Pool identity unavailable");
  auto socket = app_config::control_socket_path();
  if (!socket) return fail(std::move(socket.error()));

  Target target;
  target.poolId = *settings->poolId;
  target.hubUrl = std::move(*hub_url);
  target.socketPath = std::move(*socket);
  target.statePath = state_path;
  // Hashes the bytes already read and parsed, not a second read, so the fingerprint belongs to the
  // content that was checked. Even a whitespace change alters it.
  target.stateFingerprint = config::sha256_hex(*state);
  target.caPath = settings->caPath ? *settings->caPath : app_config::join_ca_output_path();
  target.activateTool = app_config::activate_tool();
  target.deactivateTool = app_config::deactivate_tool();
  target.nodeId = settings->joinedNodeId.value_or("");
  // Comparing the target with itself makes equality certain, leaving only the test for empty
  // fields.
  if (auto ok = Target::verify(target, target); !ok) return fail(std::move(ok.error()));
  return target;
}

json::Value serialize_setup_target(const Target& target) { return rec::encode_sorted(target); }

Result<Target> read_setup_target_value(const json::Value& value) {
  return rec::decode<Target>(value);
}

}  // namespace wf::setup_target
