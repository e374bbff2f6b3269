// The depth doors' pure parts: the door table, reading a door's state from a policy, judging
// the daemon's policy-read and disable answers, the pending action's epochs and the broken
// mark of its lock.

#include "agent/depth_door.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "support/json_of.hpp"

namespace {

using wf::json::Value;
using wf::test::json_of;
namespace door = wf::agent::depth_door;
using wf::policy_target::Target;

// Every field is filled so that a comparison can fail on the one a test changes. The node is the
// parameter because tests need another node and also a target that does not know its node.
Target home_target(std::string node = "node-1") {
  Target t;
  t.nodeId = std::move(node);
  t.poolId = "pool-1";
  t.hubUrl = "https://hub.test";
  t.socketPath = "/run/agent.sock";
  t.statePath = "/state/identity.json";
  t.stateFingerprint = std::string(64, 'a');
  t.membershipId = "home";
  t.citizenship = "home";
  return t;
}

TEST(DoorFields, KnowsElevenDoorsExactly) {
  // The word on the left is what the page sends; the names on the right are the policy fields
  // behind it. Most doors have a single field, engine-models has three and agent-messaging two.
  const std::pair<std::string, std::vector<std::string>> known[] = {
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
  };
  for (const auto& [word, expected] : known) {
    SCOPED_TRACE(word);
    auto names = door::fields(word);
    ASSERT_TRUE(names.has_value());
    // The order is compared as well, because a door's state is read field by field and the first
    // decisive one ends the reading.
    EXPECT_EQ(std::vector<std::string>(names->begin(), names->end()), expected);
  }
  // The lookup is exact: another case, an underscore, a trailing space or just the first part of a
  // word does not match.
  for (std::string word : {"Mesh", "native_jobs", "AGENT-ACCESS", "", "mesh ", "engine"}) {
    SCOPED_TRACE(word);
    auto names = door::fields(word);
    ASSERT_FALSE(names.has_value());
    EXPECT_EQ(names.error(), "Unknown machine door");
  }
}

TEST(DoorConfirmedOff, ReadsEachFieldInOrder) {
  // The policy is given as JSON text, so a case can leave a field out or give it a wrong type.
  struct Case {
    std::string label;
    std::string door;
    std::string policy;
    // "off", "on", or the error text.
    std::string outcome;
  };
  // The text comes from the door code's own constant, so a change of wording there does not break
  // these cases.
  const std::string unavailable(door::field_unavailable_text);
  // Fields are read in table order, and the first one that is on decides. With send true, the
  // inbound value 7 is never judged; with send false, a bad inbound makes the state unavailable.
  // Off needs every field present and off, where null counts as off but the number 0 does not.
  const Case cases[] = {
      {"false is off", "mesh", R"({"mesh":false})", "off"},
      {"true is on", "mesh", R"({"mesh":true})", "on"},
      {"null is off", "teach", R"({"teach":null})", "off"},
      {"missing field", "teach", R"({"mesh":false})", unavailable},
      {"number zero", "mesh", R"({"mesh":0})", unavailable},
      {"empty policy", "mesh", R"({})", unavailable},
      {"policy not an object", "mesh", R"([false])", unavailable},
      {"inbound my-devices is on though send is off", "agent-messaging",
       R"({"agentMessagingSend":false,"agentMessagingInbound":"my-devices"})", "on"},
      {"inbound null and send off", "agent-messaging",
       R"({"agentMessagingSend":false,"agentMessagingInbound":null})", "off"},
      {"inbound off and send off", "agent-messaging",
       R"({"agentMessagingSend":false,"agentMessagingInbound":"off"})", "off"},
      {"inbound as a boolean", "agent-messaging",
       R"({"agentMessagingSend":false,"agentMessagingInbound":false})", unavailable},
      {"inbound other word", "agent-messaging",
       R"({"agentMessagingSend":false,"agentMessagingInbound":"Off"})", unavailable},
      {"send on decides before a bad inbound", "agent-messaging",
       R"({"agentMessagingSend":true,"agentMessagingInbound":7})", "on"},
      {"engine models with serve missing", "engine-models",
       R"({"engineModels":false,"engineExternalInference":false})", unavailable},
      {"engine models on whatever follows", "engine-models", R"({"engineModels":true})", "on"},
      {"engine models all off", "engine-models",
       R"({"engineModels":false,"engineServe":null,"engineExternalInference":false})", "off"},
      {"engine models last one on", "engine-models",
       R"({"engineModels":false,"engineServe":false,"engineExternalInference":true})", "on"},
      {"unknown door", "Mesh", R"({"mesh":false})", "Unknown machine door"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto off = door::confirmed_off(c.door, json_of(c.policy));
    if (c.outcome == "off" || c.outcome == "on") {
      ASSERT_TRUE(off.has_value()) << off.error();
      // The function answers true for off, so an "on" case expects a value that is present and
      // false.
      EXPECT_EQ(*off, c.outcome == "off");
    } else {
      ASSERT_FALSE(off.has_value());
      EXPECT_EQ(off.error(), c.outcome);
    }
  }
}

// The node stands twice, at the top and inside policyIdentity, so that cases can change one and
// leave the other. The revision is in capitals, which makes the plain case also show that capital
// digits are accepted.
Value read_answer() {
  return Value{{"schemaVersion", "zelph.agent-control/1"},
               {"status", "ok"},
               {"nodeId", "node-1"},
               {"policyStatus", "loaded"},
               {"policyIdentity",
                {{"hubUrl", "https://hub.test"}, {"nodeId", "node-1"}, {"poolId", "pool-1"}}},
               {"policy", {{"revision", std::string(64, 'A')}, {"mesh", true}}}};
}

TEST(DoorVerifyRead, AcceptsOnlyALoadedPolicyOfTheTarget) {
  // An empty refusal means that the answer must be accepted; otherwise it is the exact error text.
  struct Case {
    std::string label;
    Value answer;
    std::string refusal;  // empty: usable
  };
  // The JSON pointer reaches nested members, so "/policy/revision" changes one value and leaves
  // the rest of a usable answer alone.
  auto with = [](std::string_view pointer, Value value) {
    Value a = read_answer();
    a[Value::json_pointer(std::string(pointer))] = std::move(value);
    return a;
  };
  // Works on top-level keys only, which is enough for the cases below.
  auto without = [](std::string_view key) {
    Value a = read_answer();
    a.erase(std::string(key));
    return a;
  };
  const std::string receipt = "Policy target receipt was refused or unconfirmed";
  const std::string unavailable(door::read_unavailable_text);
  // Two texts keep two kinds of failure apart. A wrong status, identity or shape means the answer
  // is not accepted as this target's. A wrong top-level node, policy status, policy or revision
  // means the answer holds no policy that can be used.
  const Case cases[] = {
      {"usable", read_answer(), ""},
      {"mixed-case hexadecimal revision", with("/policy/revision", std::string(32, 'f') +
                                                                     std::string(32, '0')),
       ""},
      {"refused", with("/status", "refused"), receipt},
      {"another identity", with("/policyIdentity/nodeId", "node-2"), receipt},
      {"no identity", without("policyIdentity"), receipt},
      {"answer names another node", with("/nodeId", "node-2"), unavailable},
      {"answer names no node", without("nodeId"), unavailable},
      {"policy missing", with("/policyStatus", "missing"), unavailable},
      {"no policy", without("policy"), unavailable},
      {"policy null", with("/policy", nullptr), unavailable},
      {"revision of 63", with("/policy/revision", std::string(63, 'a')), unavailable},
      {"revision of 65", with("/policy/revision", std::string(65, 'a')), unavailable},
      {"revision not hexadecimal", with("/policy/revision", std::string(63, 'a') + "g"),
       unavailable},
      {"revision as a number", with("/policy/revision", 7), unavailable},
      {"not an object", Value::array(), receipt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto usable = door::verify_read(c.answer, home_target());
    if (c.refusal.empty()) {
      EXPECT_TRUE(usable.has_value()) << usable.error();
    } else {
      // The ASSERT comes first because error() is read only from a result that holds no value.
      ASSERT_FALSE(usable.has_value());
      EXPECT_EQ(usable.error(), c.refusal);
    }
  }
  // A target without a node is never confirmed.
  auto no_node = door::verify_read(read_answer(), home_target(""));
  // The answer is the usable one from the first case, so the target alone causes this refusal.
  ASSERT_FALSE(no_node.has_value());
  EXPECT_EQ(no_node.error(), receipt);
}

TEST(DoorDisableAnswer, ConfirmsOnlyTheEchoOfThisRequest) {
  // The four fields that must agree with the request; each check below changes one side of one of
  // them.
  const Value echo = {{"status", "ok"}, {"nodeId", "node-1"}, {"actionEpoch", 3}, {"door", "mesh"}};
  auto with = [&](const char* key, Value value) {
    Value a = echo;
    a[key] = std::move(value);
    return a;
  };
  EXPECT_TRUE(door::disable_confirmed(echo, 3, "node-1", "mesh"));
  // A late answer to an earlier request would look like this: all right except for the epoch.
  EXPECT_FALSE(door::disable_confirmed(echo, 4, "node-1", "mesh"));
  EXPECT_FALSE(door::disable_confirmed(echo, 3, "node-2", "mesh"));
  EXPECT_FALSE(door::disable_confirmed(echo, 3, "node-1", "teach"));
  // The text "3" is not converted to a number.
  EXPECT_FALSE(door::disable_confirmed(with("actionEpoch", "3"), 3, "node-1", "mesh"));
  // 3.0 equals 3 as a number, so this passes only if the JSON type is looked at too.
  EXPECT_FALSE(door::disable_confirmed(with("actionEpoch", 3.0), 3, "node-1", "mesh"));
  // A negative epoch must not match through a conversion to unsigned.
  EXPECT_FALSE(door::disable_confirmed(with("actionEpoch", -3), 3, "node-1", "mesh"));
  EXPECT_FALSE(door::disable_confirmed(with("status", "refused"), 3, "node-1", "mesh"));
  EXPECT_FALSE(door::disable_confirmed(with("door", "Mesh"), 3, "node-1", "mesh"));
  // An array has no members to look up, and the answer must be false rather than an exception.
  EXPECT_FALSE(door::disable_confirmed(Value::array(), 3, "node-1", "mesh"));
  // The largest epoch, 2 to the power 64 less 1, fits neither a signed 64-bit integer nor a double
  // exactly, so it matches only if it is kept unsigned all the way.
  const auto top = std::numeric_limits<std::uint64_t>::max();
  EXPECT_TRUE(door::disable_confirmed(with("actionEpoch", top), top, "node-1", "mesh"));

  // Compared as text because this is the line that goes to the daemon. The keys come out in
  // alphabetical order, whatever order the code set them in.
  EXPECT_EQ(wf::json::compact(door::disable_request(3, "node-1", "mesh")),
            R"({"door":{"actionEpoch":3,"expectedNodeId":"node-1","target":"mesh"},)"
            R"("schemaVersion":"zelph.agent-control/1","verb":"policy-disable-door"})");
  EXPECT_EQ(wf::json::compact(door::read_request()),
            R"({"schemaVersion":"zelph.agent-control/1","verb":"policy-read"})");
}

TEST(DoorActions, EpochsGrowAndOneActionIsPending) {
  door::Actions actions;
  auto first = actions.begin(home_target(), "teach");
  ASSERT_TRUE(first.has_value());
  // The counter starts at 0 and is raised before it is handed out, so 0 is never a valid ticket.
  EXPECT_EQ(*first, 1u);
  // An unknown door takes no epoch.
  auto unknown = actions.begin(home_target(), "Teach");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "Unknown machine door");
  auto second = actions.begin(home_target(), "mesh");
  ASSERT_TRUE(second.has_value());
  // 2 and not 3: the refused "Teach" did not move the counter.
  EXPECT_EQ(*second, 2u);
  ASSERT_TRUE(actions.pending.has_value());
  // Only one action is kept, so beginning mesh has replaced teach without a cancel.
  EXPECT_EQ(actions.pending->door, "mesh");
  // A new action is not dispatched yet; this flag is what makes a second disable of the same epoch
  // fail.
  EXPECT_FALSE(actions.pending->dispatched);

  // The replaced action's epoch is gone.
  auto old = actions.in_flight(1, home_target());
  // The epoch is judged before the target: the target is right here, yet the text says the action
  // is cancelled.
  ASSERT_FALSE(old.has_value());
  EXPECT_EQ(old.error(), "Door action cancelled");
  // Begun but not dispatched.
  auto begun = actions.in_flight(2, home_target());
  ASSERT_FALSE(begun.has_value());
  EXPECT_EQ(begun.error(), "Door identity changed or action not dispatched");
  // Set by hand because in_flight only tests the flag and does not set it.
  actions.pending->dispatched = true;
  EXPECT_TRUE(actions.in_flight(2, home_target()).has_value());
  // Another target, even one verify would accept, is not the action's.
  auto other = actions.in_flight(2, home_target("node-2"));
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), "Door identity changed or action not dispatched");

  // settle compares with verify: a rebuilt home target that does not know its node yet
  // matches the action's target.
  auto changed = actions.settle(2, home_target("node-2"));
  // A refused settle leaves the action in place, as the next check but one shows, so a later call
  // with a matching target can still finish it.
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error(), "Door identity changed or action not dispatched");
  EXPECT_TRUE(actions.pending.has_value());
  // in_flight wants the same target, while settle accepts one without a node. Success also clears
  // the pending action.
  EXPECT_TRUE(actions.settle(2, home_target("")).has_value());
  EXPECT_FALSE(actions.pending.has_value());
  // Settling works once for each action; the second call finds nothing pending.
  auto again = actions.settle(2, home_target());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "Door action cancelled");
}

TEST(DoorActions, TheLastEpochIsIssuedOnceAndThenExhausted) {
  door::Actions actions;
  // One below the maximum, so a single begin reaches the last number and the next one would wrap
  // round to 0.
  actions.epoch = std::numeric_limits<std::uint64_t>::max() - 1;
  auto last = actions.begin(home_target(), "mesh");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(*last, std::numeric_limits<std::uint64_t>::max());
  // Refused before the pending action is replaced. Wrapping instead would hand out old epochs
  // again, and an old ticket could then match a new action.
  auto exhausted = actions.begin(home_target(), "teach");
  ASSERT_FALSE(exhausted.has_value());
  EXPECT_EQ(exhausted.error(), "Door action epoch exhausted");
  // The pending action is left as it was.
  EXPECT_EQ(actions.pending->door, "mesh");
}

TEST(DoorActionLock, AHolderThatFailsAbnormallyBreaksIt) {
  door::ActionLock lock;
  // The callback's result is passed back through with(), so the epoch or the error of begin
  // reaches the caller.
  auto begun = lock.with([](door::Actions& a) { return a.begin(home_target(), "mesh"); });
  ASSERT_TRUE(begun.has_value());
  // The exception is not swallowed: the caller still sees it, and the lock remembers that its
  // holder did not finish.
  EXPECT_THROW((void)lock.with([](door::Actions&) -> wf::Status {
                 throw std::runtime_error("holder failed");
               }),
               std::runtime_error);
  // The holder may have left the actions half changed, so from here on the state is withheld
  // instead of being used.
  EXPECT_TRUE(lock.broken());
  auto after = lock.with([](door::Actions& a) { return a.begin(home_target(), "mesh"); });
  ASSERT_FALSE(after.has_value());
  // The mesh action begun earlier plays no part in this; the broken mark alone decides the answer.
  EXPECT_EQ(after.error(), "Door action unavailable");

  // Every door command that needs the state answers the same.
  auto cancelled = wf::agent::control_door_cancel(1, lock);
  // Cancel accepts unknown epochs, so this error can come only from the lock.
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), "Door action unavailable");
  // No link is passed and no agent is set up here. Disable needs the pending action first, so the
  // lock refuses before any exchange, whereas begin reads the daemon before it needs the lock.
  auto disabled = wf::agent::control_door_disable(1, lock);
  ASSERT_FALSE(disabled.has_value());
  EXPECT_EQ(disabled.error(), "Door action unavailable");
}

TEST(DoorCancel, AStaleOrUnknownEpochIsNotAnError) {
  door::ActionLock lock;
  // Epoch 0 is never issued, and nothing is pending either; cancel still succeeds with null, so
  // the page may cancel without knowing whether the action is still there.
  auto before_any = wf::agent::control_door_cancel(0, lock);
  ASSERT_TRUE(before_any.has_value());
  EXPECT_TRUE(before_any->is_null());

  // Two begins on one lock issue epochs 1 and 2, and the teach action of epoch 2 is the one left
  // pending.
  ASSERT_TRUE(lock.with([](door::Actions& a) { return a.begin(home_target(), "mesh"); }));
  ASSERT_TRUE(lock.with([](door::Actions& a) { return a.begin(home_target(), "teach"); }));
  // Cancelling the replaced epoch leaves the newer action pending.
  ASSERT_TRUE(wf::agent::control_door_cancel(1, lock).has_value());
  // Two layers are returned: has_value() on the result says that the lock could be used, while the
  // bool inside says whether an action is pending. The tests must therefore look inside with
  // *pending.
  auto is_pending = [](door::Actions& a) -> wf::Result<bool> { return a.pending.has_value(); };
  auto pending = lock.with(is_pending);
  ASSERT_TRUE(pending.has_value());
  EXPECT_TRUE(*pending);
  // This epoch matches the pending action, so the cancel removes it, where the cancel of epoch 1
  // changed nothing although it gave the same answer.
  ASSERT_TRUE(wf::agent::control_door_cancel(2, lock).has_value());
  pending = lock.with(is_pending);
  EXPECT_FALSE(*pending);
}

}  // namespace
