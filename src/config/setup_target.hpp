#pragma once
// The setup target: which installation of the agent on this machine a change from the main
// window is meant for (node, pool, hub, control socket, identity state and its fingerprint,
// CA file, activation tools). The page keeps the target it showed and sends it back with every
// change to this machine's setup; the handler rebuilds it, compares, and checks the daemon's
// status against it before acting.

#include <optional>
#include <string>
#include <utility>

#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::setup_target {

inline constexpr std::size_t identity_state_limit = 1024;
inline constexpr std::string_view changed_text =
    "This machine's setup target changed; refresh before applying";
inline constexpr std::string_view unconfirmed_text =
    "The daemon did not confirm this machine's identity";
inline constexpr std::string_view no_hub_text =
    "join or create a pool first: activation needs the hub URL the join or the pool's creation "
    "recorded";

struct Target {
  std::string nodeId;
  std::string poolId;
  std::string hubUrl;
  std::string socketPath;
  std::string statePath;
  std::string stateFingerprint;
  std::string caPath;
  std::string activateTool;
  std::string deactivateTool;

  static constexpr auto fields = rec::table<Target>(
      "Target", rec::field("nodeId", &Target::nodeId), rec::field("poolId", &Target::poolId),
      rec::field("hubUrl", &Target::hubUrl), rec::field("socketPath", &Target::socketPath),
      rec::field("statePath", &Target::statePath),
      rec::field("stateFingerprint", &Target::stateFingerprint),
      rec::field("caPath", &Target::caPath), rec::field("activateTool", &Target::activateTool),
      rec::field("deactivateTool", &Target::deactivateTool));

  // Passes when all nine fields are equal and every field but nodeId is non-empty.
  static Status verify(const Target& expected, const Target& current);
  // Passes when the daemon's status answer is "ok" and names a node: any node when node_id
  // is empty, else exactly node_id.
  static Status verify_status(std::string_view node_id, const json::Value& answer);
};

// A hub URL with the pool it belongs to, when that is known.
using HubWithPool = std::pair<std::string, std::optional<std::string>>;

// Picks the hub URL a change acts on: the pool this machine created supplies it, unless the
// configuration names a pool that the personal pool record does not.
Result<std::string> activation_hub_url(const std::optional<HubWithPool>& pool_record_hub,
                                       const std::optional<HubWithPool>& configured_hub);

// This machine's target, built now.
Result<Target> home_setup_target();

// The JSON form, keys sorted; the page compares targets by this text.
json::Value serialize_setup_target(const Target& target);
// The object of the nine texts or the array of them in field order; anything else is refused
// with the reader's words.
Result<Target> read_setup_target_value(const json::Value& value);

}  // namespace wf::setup_target
