#pragma once
// Depth doors: machine-wide switches in this machine's contribution policy that let something
// outside in (local agents, the mesh, the engine door, guest transit, agent messages, ...).
//
// Turning a door on is an ordinary policy write. Turning one off is a guarded exchange of
// three commands, so that the page can only turn off the door it showed, on the daemon it
// showed, and learns for certain whether the door is now off:
//   begin    reads the daemon's policy, checks the daemon is this machine's and the page's
//            target still current, and issues an epoch (a ticket) for one pending action;
//   disable  with that epoch marks the action dispatched (so it is single-use), reads the
//            policy, asks the daemon for "policy-disable-door", reads again and answers "off"
//            only when every policy field of the door reads off;
//   cancel   with that epoch drops the pending action.
// At most one action is pending in the whole process. The lock around it is only ever held
// for bookkeeping, never while a daemon request is under way, so a cancel never waits for the
// daemon.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "agent/daemon_link.hpp"
#include "config/policy_target.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::agent::depth_door {

inline constexpr std::string_view unknown_door_text = "Unknown machine door";
inline constexpr std::string_view identity_required_text =
    "Observed door identity required; refresh status";
inline constexpr std::string_view read_unavailable_text =
    "Current door policy or identity unavailable";
inline constexpr std::string_view unavailable_text = "Door action unavailable";
inline constexpr std::string_view exhausted_text = "Door action epoch exhausted";
inline constexpr std::string_view cancelled_text = "Door action cancelled";
inline constexpr std::string_view already_dispatched_text =
    "Door identity changed or action already dispatched";
inline constexpr std::string_view not_dispatched_text =
    "Door identity changed or action not dispatched";
inline constexpr std::string_view disable_unconfirmed_text =
    "Door disable was refused or unconfirmed; check current policy";
inline constexpr std::string_view field_unavailable_text = "Door policy field unavailable";
inline constexpr std::string_view still_on_text =
    "Door is still on or changed again; check current policy";

// The policy fields of a door, in the order they are checked; "Unknown machine door" for a
// word outside the table (case and hyphens count).
Result<std::span<const std::string_view>> fields(std::string_view door);

// {schemaVersion, verb "policy-read"}.
json::Value read_request();

// {schemaVersion, verb "policy-disable-door", door {actionEpoch, expectedNodeId, target}}.
json::Value disable_request(std::uint64_t epoch, std::string_view node_id, std::string_view door);

// Whether a "policy-read" answer can be used for the target: the receipt confirms the
// target's identity, the answer names the target's node, the policy is "loaded" and carries a
// revision of 64 hexadecimal digits.
Status verify_read(const json::Value& answer, const policy_target::Target& target);

// Whether a "policy-disable-door" answer confirms this very request.
bool disable_confirmed(const json::Value& answer, std::uint64_t epoch, std::string_view node_id,
                       std::string_view door);

// true when every field of the door is off, false as soon as one is on, or an error text when
// a field is missing or holds a value the door does not know.
Result<bool> confirmed_off(std::string_view door, const json::Value& policy);

// One pending turn-off.
struct Action {
  policy_target::Target target;
  std::string door;
  bool dispatched = false;
};

struct Actions {
  std::optional<Action> pending;
  // Only ever grows; the first epoch issued is 1.
  std::uint64_t epoch = 0;

  // Issues the next epoch for a new action, replacing any pending one.
  Result<std::uint64_t> begin(policy_target::Target target, std::string door);
  // The action of this epoch is still pending, dispatched, and aimed at this very target.
  Status in_flight(std::uint64_t epoch, const policy_target::Target& target) const;
  // Removes the dispatched action of this epoch when its target is still the current one.
  Status settle(std::uint64_t epoch, const policy_target::Target& current);
};

// The lock around the pending action. It carries a broken mark: a holder that leaves
// abnormally (an exception escaping while it holds the lock) may have left the action half
// changed, so from then on every command that needs the state answers "Door action
// unavailable" rather than act on it.
class ActionLock {
 public:
  // Runs fn(actions) under the lock. fn answers a Result or a Status, which passes through.
  template <class F>
  auto with(F&& fn) -> std::invoke_result_t<F&, Actions&> {
    std::lock_guard lock(m_mutex);
    if (m_broken) return fail(std::string(unavailable_text));
    BreakOnUnwind mark{m_broken};
    return fn(m_actions);
  }

  bool broken() {
    std::lock_guard lock(m_mutex);
    return m_broken;
  }

 private:
  struct BreakOnUnwind {
    bool& broken;
    int unwinding = std::uncaught_exceptions();
    ~BreakOnUnwind() {
      if (std::uncaught_exceptions() > unwinding) broken = true;
    }
  };

  std::mutex m_mutex;
  bool m_broken = false;
  Actions m_actions;
};

// The pending door action of this process. Nothing of it is persisted: a restart forgets
// every pending action and starts again at epoch 1.
inline ActionLock DEPTH_DOOR_ACTION;

}  // namespace wf::agent::depth_door

namespace wf::agent {

// The three door commands. The state and the link are parameters so that tests can run each
// case on a state of its own and see what was asked; the commands use DEPTH_DOOR_ACTION and
// the live control client.

// {epoch, nodeId, policyTarget}. The policy that was read is not returned.
Result<json::Value> control_door_begin(
    std::string_view door, policy_target::Target expected,
    depth_door::ActionLock& state = depth_door::DEPTH_DOOR_ACTION,
    const DaemonLink& link = DaemonLink::live());

// {epoch, nodeId, policy, policyTarget, status "off"}.
Result<json::Value> control_door_disable(
    std::uint64_t epoch, depth_door::ActionLock& state = depth_door::DEPTH_DOOR_ACTION,
    const DaemonLink& link = DaemonLink::live());

// Drops the pending action of this epoch; a stale epoch is not an error. Answers null.
Result<json::Value> control_door_cancel(
    std::uint64_t epoch, depth_door::ActionLock& state = depth_door::DEPTH_DOOR_ACTION);

}  // namespace wf::agent
