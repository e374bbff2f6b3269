/*
 * Builds one JSON view of the machine from separate probes of the identity state, keyring, CA
 * file, settings, installed units and targets. Most probes turn an absent or unreadable source
 * into false or null, so a machine that has not joined still gets an answer. The setup target is
 * the exception: it is read before the other probes and again after most of them, and a difference
 * fails the whole snapshot.
 */
#include "config/identity_snapshot.hpp"

#include <cstdlib>
#include <filesystem>

#include "config/app_config.hpp"
#include "config/policy_resolution.hpp"
#include "config/setup_target.hpp"
#include "config/state_fingerprint.hpp"
#include "core/utf8_text.hpp"

namespace wf::config {

// The included header's extern declaration gives this constant external linkage; a const at
// namespace scope is otherwise local to its file.
const std::string_view trust_basis =
    "computed-from-what-exists: an identity pointer makes a device contribute-capable; a pool "
    "keyring pointer beside it (minted, restored or provisioned by an approved device, per two "
    "key decisions) makes it read-capable";

namespace {

// Tests whether a value is there, not what it is: autostart set to false stays false, and only an
// unset one becomes null.
template <class T>
json::Value or_null(const std::optional<T>& v) {
  return v ? json::Value(*v) : json::Value(nullptr);
}

}  // namespace

Result<json::Value> identity_snapshot() {
  auto first = setup_target::home_setup_target();

  const std::string state_path = app_config::agent_state_path();
  const std::filesystem::path state(state_path);
  // Every state path but the empty one has a directory, "" standing for the working one.
  const bool keyring_present =
      !state_path.empty() && non_empty_regular_file(state.parent_path() / "pool-keyring.json");

  // Present means the file could be read within the limit and parsed as JSON, whatever its shape.
  // The version is filled only from a string, so {"schemaVersion": 2} gives present with a null
  // version.
  bool pointer_present = false;
  json::Value pointer_version = nullptr;
  if (auto bytes = read_small_file(state, identity_pointer_limit)) {
    if (auto parsed = json::parse(*bytes)) {
      pointer_present = true;
      if (parsed->is_object()) {
        auto it = parsed->find("schemaVersion");
        if (it != parsed->end() && it->is_string()) pointer_version = *it;
      }
    }
  }

  const std::string ca_path = app_config::join_ca_output_path();
  const bool ca_present = non_empty_regular_file(ca_path);

  // Null as a whole means no settings could be loaded; null inside the object means just that key
  // is unset.
  json::Value config_view = nullptr;
  if (auto settings = app_config::load_app_config()) {
    config_view = json::Value{{"autostart", or_null(settings->autostart)},
                              {"hubUrl", or_null(settings->hubUrl)},
                              {"joinedNodeId", or_null(settings->joinedNodeId)},
                              {"lanEnabled", or_null(settings->lanEnabled)},
                              {"poolId", or_null(settings->poolId)}};
  }

  // Both stay false when HOME is unset or not valid UTF-8.
  bool unit_installed = false;
  bool autostart_installed = false;
  const char* home = std::getenv("HOME");
  if (home != nullptr && valid_utf8(home)) {
    const std::filesystem::path h(home);
    unit_installed = regular_file(h / ".config/systemd/user/wendlefax-agent.service");
    autostart_installed = regular_file(h / ".config/autostart/wendlefax-app.desktop");
  }

  // If the first reading failed, no second is made and setupTarget stays null.
  json::Value setup_view = nullptr;
  if (first) {
    // A second reading shows whether the target moved while the rest was being read.
    auto second = setup_target::home_setup_target();
    // A target that was readable at the start and no longer is counts as a change, so this is an
    // error and not a null.
    if (!second) return fail(std::move(second.error()));
    if (auto same = setup_target::Target::verify(*first, *second); !same) {
      return fail(std::move(same.error()));
    }
    setup_view = setup_target::serialize_setup_target(*first);
  }

  json::Value policy_view = nullptr;
  if (auto policy = policy_target::home_policy_target()) {
    policy_view = policy_target::serialize_policy_target(*policy);
  }

  // The pointer decides first: a keyring without one still gives "not-joined".
  std::string tier = "not-joined";
  if (pointer_present)
    tier = keyring_present ? "read-capable · contribute-capable" : "contribute-capable";

  // caPath and statePath are the strings probed above, not fresh getter calls, which would read
  // the settings again and might name a file other than the one checked.
  return json::Value{
      {"activateTool", app_config::activate_tool()},
      {"caPath", ca_path},
      {"caPresent", ca_present},
      {"config", std::move(config_view)},
      {"daemonLaunchAgentInstalled", unit_installed},
      {"identityPointerPresent", pointer_present},
      {"identityPointerVersion", std::move(pointer_version)},
      {"platform", "Linux machine"},
      {"policyTarget", std::move(policy_view)},
      {"setupTarget", std::move(setup_view)},
      {"signIn", "device-credential-in-a-file-under-the-personal-root"},
      {"statePath", state_path},
      {"trayLaunchAgentInstalled", autostart_installed},
      {"trust", json::Value{{"basis", std::string(trust_basis)},
                            {"keyringPresent", keyring_present},
                            {"readCapable", keyring_present},
                            {"tier", tier}}},
  };
}

}  // namespace wf::config
