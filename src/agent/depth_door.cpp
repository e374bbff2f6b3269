/*
 * Turns a machine door off in steps that can each fail without claiming success, using a table
 * that maps door words to policy fields. A begin checks the home target on both sides of a policy
 * read, then stores a copy of the target under a fresh epoch. A disable claims that action under
 * the lock, works on its own copy while requests travel, and returns to the lock to see whether
 * the epoch still holds. Success needs both the echoed request and a second policy read showing
 * the fields off. The methods of Actions do no locking themselves, so they are called through
 * ActionLock::with.
 */
#include "agent/depth_door.hpp"

#include <array>
#include <limits>
#include <utility>

#include "agent/control_client.hpp"
#include "config/policy_resolution.hpp"

namespace wf::agent::depth_door {

namespace {

using policy_target::Target;

struct Door {
  std::string_view word;
  std::span<const std::string_view> fields;
};

constexpr std::array<std::string_view, 1> agent_access{"agentAccess"};
constexpr std::array<std::string_view, 1> native_jobs{"nativeJobs"};
constexpr std::array<std::string_view, 1> teach{"teach"};
constexpr std::array<std::string_view, 1> app_connections{"appConnections"};
constexpr std::array<std::string_view, 1> engine_door{"engineDoor"};
constexpr std::array<std::string_view, 3> engine_models{"engineModels", "engineServe",
                                                        "engineExternalInference"};
constexpr std::array<std::string_view, 1> compatibility_ports{"compatibilityPorts"};
constexpr std::array<std::string_view, 1> mesh{"mesh"};
constexpr std::array<std::string_view, 1> away_hub_access{"awayHubAccess"};
constexpr std::array<std::string_view, 1> guest_hub_access{"guestHubAccess"};
constexpr std::array<std::string_view, 2> agent_messaging{"agentMessagingSend",
                                                          "agentMessagingInbound"};

// The spans point at the constant arrays above, so they stay valid for the whole run. Keep the
// size equal to the number of rows: a spare entry would have an empty word and no fields, so an
// empty door word would be accepted and confirmed_off would answer true without checking a field.
constexpr std::array<Door, 11> doors{{
    {"agent-access", agent_access},
    {"native-jobs", native_jobs},
    {"teach", teach},
    {"app-connections", app_connections},
    {"engine-door", engine_door},
    {"engine-models", engine_models},
    {"compatibility-ports", compatibility_ports},
    {"mesh", mesh},
    {"away-hub-access", away_hub_access},
    {"guest-hub-access", guest_hub_access},
    {"agent-messaging", agent_messaging},
}};

// The one door field that holds a word rather than a boolean.
constexpr std::string_view inbound_field = "agentMessagingInbound";

constexpr Timeout door_timeout = Timeout::secs(5);

bool is_hex_revision(const json::Value& revision) {
  if (!revision.is_string()) return false;
  const auto& text = revision.get_ref<const std::string&>();
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// A missing key or a value of another type counts as unequal rather than as an error, so a
// malformed answer simply fails the check.
bool is_string_equal(const json::Value& object, const char* key, std::string_view expected) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

}  // namespace

Result<std::span<const std::string_view>> fields(std::string_view door) {
  for (const auto& known : doors) {
    if (known.word == door) return known.fields;
  }
  return fail(std::string(unknown_door_text));
}

json::Value read_request() { return control_request("policy-read"); }

json::Value disable_request(std::uint64_t epoch, std::string_view node_id, std::string_view door) {
  json::Value request = control_request("policy-disable-door");
  request["door"] = json::Value{
      {"actionEpoch", epoch}, {"expectedNodeId", node_id}, {"target", door}};
  return request;
}

// A refused receipt is returned with its own error; the other failures share one text. The order
// inside the condition matters: policy must be known to exist and to be an object before revision
// is looked up in it.
Status verify_read(const json::Value& answer, const Target& target) {
  if (auto receipt = Target::verify_receipt(target, answer); !receipt) return receipt;
  // verify_receipt has established an object whose status is "ok".
  const bool usable = is_string_equal(answer, "nodeId", target.nodeId) &&
                      is_string_equal(answer, "policyStatus", "loaded") &&
                      answer.contains("policy") && answer["policy"].is_object() &&
                      answer["policy"].contains("revision") &&
                      is_hex_revision(answer["policy"]["revision"]);
  if (usable) return {};
  return fail(std::string(read_unavailable_text));
}

// The answer must repeat the node, door and epoch next to status "ok", so a confirmation of epoch
// 3 does not settle epoch 4.
bool disable_confirmed(const json::Value& answer, std::uint64_t epoch, std::string_view node_id,
                       std::string_view door) {
  if (!answer.is_object()) return false;
  if (!is_string_equal(answer, "status", "ok")) return false;
  if (!is_string_equal(answer, "nodeId", node_id)) return false;
  if (!is_string_equal(answer, "door", door)) return false;
  auto echoed = answer.find("actionEpoch");
  if (echoed == answer.end()) return false;
  // Only a JSON integer counts: 1.0 or "1" is not the epoch that was sent.
  if (echoed->is_number_unsigned()) return echoed->get<std::uint64_t>() == epoch;
  // A signed value is tested for being negative before the cast: -1 would otherwise become
  // 18446744073709551615 and match an epoch of that size.
  if (echoed->is_number_integer()) {
    const auto n = echoed->get<std::int64_t>();
    return n >= 0 && static_cast<std::uint64_t>(n) == epoch;
  }
  return false;
}

// Scans the fields in table order and stops at the first one that is on, so a missing field after
// it goes unreported. For agent-messaging, send false and inbound "my-devices" gives false; send
// null and inbound "off" gives true.
Result<bool> confirmed_off(std::string_view door, const json::Value& policy) {
  auto names = fields(door);
  if (!names) return fail(std::move(names.error()));
  if (!policy.is_object() || policy.empty()) return fail(std::string(field_unavailable_text));
  for (auto name : *names) {
    auto it = policy.find(std::string(name));
    if (it == policy.end()) return fail(std::string(field_unavailable_text));
    // The key must be present, but a null value counts as off.
    if (it->is_null()) continue;
    if (name == inbound_field) {
      if (*it == "off") continue;
      if (*it == "my-devices") return false;
      return fail(std::string(field_unavailable_text));
    }
    if (!it->is_boolean()) return fail(std::string(field_unavailable_text));
    if (it->get<bool>()) return false;
  }
  return true;
}

Result<std::uint64_t> Actions::begin(Target target, std::string door) {
  if (auto known = fields(door); !known) return fail(std::move(known.error()));
  // Adding one to the largest value would wrap to 0 and reuse old epochs, so begin refuses and
  // leaves the current action as it was.
  if (epoch == std::numeric_limits<std::uint64_t>::max()) {
    return fail(std::string(exhausted_text));
  }
  ++epoch;
  // Overwriting pending while raising the epoch makes an earlier ticket stale: once epoch 5 is
  // issued, epoch 4 is answered as cancelled.
  pending = Action{std::move(target), std::move(door), false};
  return epoch;
}

Status Actions::in_flight(std::uint64_t given, const Target& target) const {
  // A wrong epoch or an empty slot reads as cancelled; a matching action that was never claimed,
  // or has another target, reads as not dispatched.
  if (given != epoch || !pending) return fail(std::string(cancelled_text));
  if (policy_target::policy_targets_equal(pending->target, target) && pending->dispatched) {
    return {};
  }
  return fail(std::string(not_dispatched_text));
}

Status Actions::settle(std::uint64_t given, const Target& current) {
  if (given != epoch || !pending) return fail(std::string(cancelled_text));
  // Only a success clears the slot here; on a mismatch the action stays and control_door_disable
  // drops it.
  if (Target::verify(pending->target, current) && pending->dispatched) {
    pending.reset();
    return {};
  }
  return fail(std::string(not_dispatched_text));
}

}  // namespace wf::agent::depth_door

namespace wf::agent {

namespace {

using namespace depth_door;
using policy_target::Target;

// Reads the policy from the target's daemon and checks the answer can be used for it.
Result<json::Value> read_policy(const Target& target, const DaemonLink& link) {
  auto answer = link.at(target.socketPath, read_request(), door_timeout);
  if (!answer) return answer;
  if (auto usable = verify_read(*answer, target); !usable) return fail(usable.error());
  return answer;
}

// The home target rebuilt now, compared with the one the action or the page holds.
Status home_target_still(const Target& expected) {
  auto current = policy_target::home_policy_target();
  if (!current) return fail(std::move(current.error()));
  return Target::verify(expected, *current);
}

// Every step of a disable after the epoch was issued; the caller clears the action when this
// fails.
Result<json::Value> disable_steps(std::uint64_t epoch, ActionLock& state,
                                  const DaemonLink& link) {
  // Claim the action. From here on no other disable of this epoch can send a request.
  auto claimed = state.with([&](Actions& actions) -> Result<Action> {
    // The target is rebuilt inside the lock so that the comparison and the dispatched mark form
    // one step that a cancel or a second begin cannot split.
    auto current = policy_target::home_policy_target();
    if (!current) return fail(std::move(current.error()));
    if (epoch != actions.epoch || !actions.pending) return fail(std::string(cancelled_text));
    Action& pending = *actions.pending;
    if (!Target::verify(pending.target, *current) || pending.dispatched) {
      return fail(std::string(already_dispatched_text));
    }
    // Set before any request leaves: of two calls with epoch 4, the second finds the mark while
    // the first is still running and is refused.
    pending.dispatched = true;
    // A copy, because a cancel or a new begin may destroy the stored action while the requests run
    // without the lock.
    return Action{policy_target::copy_policy_target(pending.target), pending.door, true};
  });
  if (!claimed) return fail(std::move(claimed.error()));
  const Target& target = claimed->target;
  const std::string& door = claimed->door;

  // The daemon and this machine still are what the action was begun for.
  if (auto read = read_policy(target, link); !read) return fail(std::move(read.error()));
  if (auto still = home_target_still(target); !still) return fail(still.error());

  // Nobody cancelled or replaced the action while the lock was not held.
  auto in_flight = state.with([&](Actions& actions) { return actions.in_flight(epoch, target); });
  if (!in_flight) return fail(in_flight.error());

  // The turn-off itself, confirmed by its echo.
  auto disabled =
      link.at(target.socketPath, disable_request(epoch, target.nodeId, door), door_timeout);
  if (!disabled) return fail(std::move(disabled.error()));
  // The turn-off may have taken effect even when the echo does not match, so the error text points
  // to the current policy instead of saying the door is still on.
  if (!disable_confirmed(*disabled, epoch, target.nodeId, door)) {
    return fail(std::string(disable_unconfirmed_text));
  }

  // Only the policy as the daemon now reports it says whether the door is off.
  auto after = read_policy(target, link);
  if (!after) return fail(std::move(after.error()));
  const json::Value& policy = (*after)["policy"];
  auto off = confirmed_off(door, policy);
  if (!off) return fail(std::move(off.error()));
  if (!*off) return fail(std::string(still_on_text));

  // The action is done.
  auto settled = state.with([&](Actions& actions) -> Status {
    auto current = policy_target::home_policy_target();
    if (!current) return fail(std::move(current.error()));
    return actions.settle(epoch, *current);
  });
  // A cancel that came in while the turn-off travelled cannot call it back; settle then reports
  // the action as cancelled even though the door read off.
  if (!settled) return fail(settled.error());

  json::Value out = json::Value::object();
  out["epoch"] = epoch;
  out["nodeId"] = target.nodeId;
  out["policy"] = policy;
  out["policyTarget"] = policy_target::serialize_policy_target(target);
  out["status"] = "off";
  return out;
}

}  // namespace

// An epoch is issued only after every check has passed, so a begin refused by one of them leaves
// an earlier pending action untouched.
Result<json::Value> control_door_begin(std::string_view door, Target expected, ActionLock& state,
                                       const DaemonLink& link) {
  if (auto known = fields(door); !known) return fail(std::move(known.error()));
  if (expected.nodeId.empty()) return fail(std::string(identity_required_text));
  if (auto still = home_target_still(expected); !still) return fail(still.error());
  if (auto read = read_policy(expected, link); !read) return fail(std::move(read.error()));
  // The machine may have changed while the daemon was being asked.
  if (auto still = home_target_still(expected); !still) return fail(still.error());

  auto epoch = state.with([&](Actions& actions) {
    // The state gets a copy because expected is still needed to build the answer.
    return actions.begin(policy_target::copy_policy_target(expected), std::string(door));
  });
  if (!epoch) return fail(std::move(epoch.error()));

  json::Value out = json::Value::object();
  out["epoch"] = *epoch;
  out["nodeId"] = expected.nodeId;
  out["policyTarget"] = policy_target::serialize_policy_target(expected);
  return out;
}

Result<json::Value> control_door_disable(std::uint64_t epoch, ActionLock& state,
                                         const DaemonLink& link) {
  auto answer = disable_steps(epoch, state, link);
  if (!answer) {
    // A failed disable leaves no pending action behind for its epoch, so the page cannot
    // reuse a ticket whose outcome is unknown. An action begun since, under a newer epoch, is
    // left alone; a broken lock is left as it is.
    (void)state.with([&](Actions& actions) -> Status {
      if (actions.epoch == epoch) actions.pending.reset();
      return {};
    });
  }
  return answer;
}

// Leaves the epoch counter alone, so a cancelled number is not issued again. A disable already
// under way finds the empty slot at its next in_flight or settle check.
Result<json::Value> control_door_cancel(std::uint64_t epoch, ActionLock& state) {
  auto cancelled = state.with([&](Actions& actions) -> Status {
    if (actions.epoch == epoch) actions.pending.reset();
    return {};
  });
  if (!cancelled) return fail(cancelled.error());
  return json::Value(nullptr);
}

}  // namespace wf::agent
