// The depth doors against a fake agent whose policy changes as the exchange goes on: begin,
// disable and the confirming read; what a second disable, a cancel or a newer begin does to a
// disable that is between its steps; and the commands through the real dispatcher in a
// process of their own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "agent/depth_door.hpp"
#include "config/policy_resolution.hpp"
#include "support/daemon_kit.hpp"
#include "support/invoke_tool.hpp"
#include "support/open_gate.hpp"

namespace {

using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::AgentRequest;
namespace door = wf::agent::depth_door;

// 64 hexadecimal digits is the length a revision must have; a case further down shows that 63 are
// refused.
const std::string revision(64, 'c');

// Each test gets its own daemon home, target, lock and recording link, so epochs start again at 1
// in every test. The helpers call the same control functions the commands use, always with this
// one lock, which is how a begin, a disable and a cancel see each other's pending action.
class DepthDoor : public ::testing::Test {
 protected:
  // The home is configured first and the target built from it afterwards. Tests that rewrite the
  // identity later do so against this earlier snapshot, which is what makes the target count as
  // changed.
  void SetUp() override {
    home.configure("node-1");
    auto built = wf::policy_target::home_policy_target();
    ASSERT_TRUE(built.has_value()) << built.error();
    target = *built;
    // The daemon echoes every disable request it is sent.
    home.agent.on("policy-disable-door", [](const AgentRequest& request) {
      // Node, epoch and door are copied from the request, so the confirmation matches whatever
      // epoch a test has reached. Tests that need a wrong answer register their own handler over
      // this one.
      const Value& asked = (*request.parsed)["door"];
      return AgentAnswer::ok({{"nodeId", asked["expectedNodeId"]},
                              {"actionEpoch", asked["actionEpoch"]},
                              {"door", asked["target"]}});
    });
  }

  // A "policy-read" answer of this machine's daemon holding the given door fields.
  Value read_answer(Value fields) const {
    // Starting from the status answer supplies the identity that the read check compares with the
    // target. The door fields are taken by value so that the revision can be added to them.
    Value answer = home.status_ok("node-1");
    answer["policyStatus"] = "loaded";
    fields["revision"] = revision;
    answer["policy"] = std::move(fields);
    return answer;
  }
  // The usual one-door policy, for tests in which only mesh on or off matters.
  AgentAnswer mesh(bool on) const { return AgentAnswer::json(read_answer({{"mesh", on}})); }

  wf::Result<Value> begin(std::string_view word) {
    return wf::agent::control_door_begin(word, target, state, link.link());
  }
  wf::Result<Value> disable(std::uint64_t epoch) {
    return wf::agent::control_door_disable(epoch, state, link.link());
  }
  // Cancel gets no link, so it works on the pending action alone and has no daemon to wait for.
  wf::Result<Value> cancel(std::uint64_t epoch) {
    return wf::agent::control_door_cancel(epoch, state);
  }

  // Counts only the disable verb. The policy reads around it are requests too, so the total would
  // not show whether a disable went out.
  std::size_t disables_sent() const { return home.agent.requests("policy-disable-door").size(); }

  // policy-read answers in turn, mesh on or off as listed (the last repeats); the read numbered
  // held_read (counted from 1) waits at the gate first, and none does when it is 0.
  void reads_hold_at(int held_read, std::vector<bool> mesh_on) {
    // The list is copied into the handler, which runs long after this function has returned.
    home.agent.on("policy-read", [this, held_read, mesh_on](const AgentRequest&) {
      // The count goes up before the wait, so a read that arrives while another is held gets its
      // own number.
      const int n = ++reads;
      if (n == held_read) gate.wait();
      // The index stops at the last entry. With {true, true, false}, read 1 takes index 0, read 3
      // takes index 2, and a read 5 would take min(4, 2) = 2, which is off again.
      const bool on = mesh_on[std::min<std::size_t>(n - 1, mesh_on.size() - 1)];
      return AgentAnswer::json(read_answer({{"mesh", on}}));
    });
  }

  wf::test::DaemonHome home;
  wf::policy_target::Target target;
  // Holds the pending action and the epoch counter; the tests with a second thread reach it from
  // both.
  door::ActionLock state;
  wf::test::RecordingLink link;
  wf::test::OpenGate gate;
  // Atomic because the handler answers requests coming from more than one thread of the test.
  std::atomic<int> reads{0};
};

TEST_F(DepthDoor, BeginDisableAndTheDaemonConfirmsOff) {
  // Begin uses the first answer. Disable uses the other two, one before its request and one after
  // it, and only that last read shows mesh off.
  home.agent.on_sequence("policy-read", {mesh(true), mesh(true), mesh(false)});
  auto begun = begin("mesh");
  ASSERT_TRUE(begun.has_value()) << begun.error();
  const Value serialized = wf::policy_target::serialize_policy_target(target);
  EXPECT_EQ(*begun, (Value{{"epoch", 1}, {"nodeId", "node-1"}, {"policyTarget", serialized}}));

  auto off = disable(1);
  ASSERT_TRUE(off.has_value()) << off.error();
  // The policy handed to the page is cut down to the door's own field and the revision; the rest
  // of the daemon's answer is not passed on.
  EXPECT_EQ(*off, (Value{{"epoch", 1},
                         {"nodeId", "node-1"},
                         {"policy", {{"mesh", false}, {"revision", revision}}},
                         {"policyTarget", serialized},
                         {"status", "off"}}));

  const std::string read_line = R"({"schemaVersion":"zelph.agent-control/1","verb":"policy-read"})";
  auto sent = home.agent.requests();
  // One read for begin, then read, disable and confirming read for the disable.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].raw, read_line);
  EXPECT_EQ(sent[1].raw, read_line);
  EXPECT_EQ(sent[2].raw,
            R"({"door":{"actionEpoch":1,"expectedNodeId":"node-1","target":"mesh"},)"
            R"("schemaVersion":"zelph.agent-control/1","verb":"policy-disable-door"})");
  EXPECT_EQ(sent[3].raw, read_line);
  // Every exchange, reads included, goes to the socket named in the target and has five whole
  // seconds.
  for (const auto& ask : link.asks()) {
    EXPECT_EQ(ask.socket, target.socketPath) << ask.verb;
    EXPECT_EQ(ask.timeout.seconds, 5u) << ask.verb;
    EXPECT_EQ(ask.timeout.nanos, 0u) << ask.verb;
  }

  // The ticket is used up; the next begin takes the next epoch.
  auto reused = disable(1);
  ASSERT_FALSE(reused.has_value());
  EXPECT_EQ(reused.error(), "Door action cancelled");
  auto next = begin("teach");
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_EQ((*next)["epoch"], 2);
}

TEST_F(DepthDoor, ADoorStillOnAfterTheDisableIsReportedAndTheTicketDropped) {
  // This answer serves every read, so the door never goes off. Send is false, but inbound
  // "my-devices" alone keeps the two-field door on.
  home.agent.on("policy-read", read_answer({{"agentMessagingSend", false},
                                            {"agentMessagingInbound", "my-devices"}}));
  ASSERT_TRUE(begin("agent-messaging").has_value());
  auto still = disable(1);
  ASSERT_FALSE(still.has_value());
  EXPECT_EQ(still.error(), "Door is still on or changed again; check current policy");
  // The request did go out and was echoed; it is the confirming read that turns the result into an
  // error.
  EXPECT_EQ(disables_sent(), 1u);
  auto again = disable(1);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "Door action cancelled");
  // Still one: the repeated disable was refused before anything was sent, so trying again needs a
  // new begin.
  EXPECT_EQ(disables_sent(), 1u);
}

TEST_F(DepthDoor, TwoDisablesOfOneEpochSendAtMostOneRequest) {
  // Read 1 is the begin's; read 2, the first disable's, waits until the second disable ran.
  reads_hold_at(2, {true, true, false});
  ASSERT_TRUE(begin("mesh").has_value());
  wf::Result<Value> first;
  // Runs in a thread because the disable blocks inside its first read until the gate opens.
  std::thread runner([&] { first = disable(1); });
  // Two requests means begin's read and the runner's read have both arrived. By then the runner
  // has marked the action dispatched and is waiting, so the order of the two disables is fixed.
  ASSERT_TRUE(home.agent.wait_for_requests(2, std::chrono::seconds(30)));
  auto second = disable(1);
  // The gate has to open before the join, or the runner would stay in its read and the join would
  // not return.
  gate.open();
  runner.join();
  ASSERT_FALSE(second.has_value());
  // The second disable finds the action already dispatched and drops the ticket as it refuses.
  EXPECT_EQ(second.error(), "Door identity changed or action already dispatched");
  ASSERT_FALSE(first.has_value());
  // When its read returns, the first disable looks for its action again and finds none. Both calls
  // fail and no request is sent: a doubled click costs the user a new begin, not a double disable.
  EXPECT_EQ(first.error(), "Door action cancelled");
  EXPECT_EQ(disables_sent(), 0u);
}

TEST_F(DepthDoor, ACancelBeforeTheDisableRequestStopsIt) {
  // Holding read 2 stops the disable after it has taken the action but before its request is sent.
  reads_hold_at(2, {true, true, false});
  ASSERT_TRUE(begin("mesh").has_value());
  wf::Result<Value> disabled;
  std::thread runner([&] { disabled = disable(1); });
  // Without this wait the cancel could run before the disable had started, and the test would show
  // a different case.
  ASSERT_TRUE(home.agent.wait_for_requests(2, std::chrono::seconds(30)));
  // The cancel answers at once, although the disable is waiting for the daemon.
  auto cancelled = cancel(1);
  ASSERT_TRUE(cancelled.has_value());
  // Success carries no data, so the page receives a JSON null.
  EXPECT_TRUE(cancelled->is_null());
  gate.open();
  runner.join();
  ASSERT_FALSE(disabled.has_value());
  EXPECT_EQ(disabled.error(), "Door action cancelled");
  // The pending action is looked up again after the read, which is why a cancel in that gap still
  // keeps the request back.
  EXPECT_EQ(disables_sent(), 0u);
}

TEST_F(DepthDoor, ACancelAfterTheDisableRequestIsStillNoticed) {
  // Read 3 is the confirming read after the disable request went out.
  reads_hold_at(3, {true, true, false});
  ASSERT_TRUE(begin("mesh").has_value());
  wf::Result<Value> disabled;
  std::thread runner([&] { disabled = disable(1); });
  // This counts all verbs: two reads, the disable and the confirming read make four, although the
  // held one is only read number 3.
  ASSERT_TRUE(home.agent.wait_for_requests(4, std::chrono::seconds(30)));
  ASSERT_TRUE(cancel(1).has_value());
  gate.open();
  runner.join();
  // The door may well be off in the daemon; the page is told the action was cancelled.
  ASSERT_FALSE(disabled.has_value());
  EXPECT_EQ(disabled.error(), "Door action cancelled");
  // One request was sent and cannot be taken back, so the error text alone does not say whether
  // the door is still on.
  EXPECT_EQ(disables_sent(), 1u);
}

TEST_F(DepthDoor, ANewerBeginReplacesThePendingActionAndOlderEpochsAreRefused) {
  // One answer fits both doors. Mesh is already off, which does not keep begin from issuing a
  // ticket, and it lets the later disable be confirmed.
  home.agent.on("policy-read", read_answer({{"mesh", false}, {"teach", true}}));
  auto teach = begin("teach");
  ASSERT_TRUE(teach.has_value());
  auto mesh_door = begin("mesh");
  ASSERT_TRUE(mesh_door.has_value());
  // The second begin needs no cancel first; it replaces the teach action and takes epoch 2.
  EXPECT_EQ((*mesh_door)["epoch"], 2);

  auto old = disable(1);
  ASSERT_FALSE(old.has_value());
  EXPECT_EQ(old.error(), "Door action cancelled");
  // The refused old ticket did not disturb the newer action.
  auto off = disable(2);
  ASSERT_TRUE(off.has_value()) << off.error();
  EXPECT_EQ((*off)["epoch"], 2);
  EXPECT_EQ(disables_sent(), 1u);
  // The single request names mesh, so nothing of the replaced teach action reached the daemon.
  EXPECT_EQ((*home.agent.requests("policy-disable-door")[0].parsed)["door"]["target"], "mesh");

  // A disable of an epoch never issued, while nothing is pending.
  auto never = disable(7);
  ASSERT_FALSE(never.has_value());
  EXPECT_EQ(never.error(), "Door action cancelled");
}

TEST_F(DepthDoor, BeginRefusesBeforeIssuingATicket) {
  wf::policy_target::Target no_node = target;
  no_node.nodeId.clear();
  // Differs from the fixture's target in its fingerprint alone, so the comparison with the
  // machine's present state must be what refuses it.
  wf::policy_target::Target stale = target;
  stale.stateFingerprint = std::string(64, '0');
  // Each case gives the door word, the target the page claims to have seen, the daemon's read
  // answer and the exact error expected.
  struct Case {
    std::string label;
    std::string word;
    wf::policy_target::Target expected;
    AgentAnswer read;
    std::string error;
  };
  Value missing = read_answer({{"mesh", true}});
  missing["policyStatus"] = "missing";
  Value short_revision = read_answer({{"mesh", true}});
  // Everything else in this answer is usable; only the revision is one digit short.
  short_revision["policy"]["revision"] = std::string(63, 'c');
  Value other_node = read_answer({{"mesh", true}});
  // Only the node inside policyIdentity changes. The node at the top of the answer stays right, so
  // this reaches the identity check.
  other_node["policyIdentity"]["nodeId"] = "node-2";
  // The cases follow the stages of a begin: the word, the given target, the machine's present
  // target, then the daemon's answer. A refused or foreign answer gets the receipt text, an answer
  // with an unusable policy gets the other, and a transport error keeps its own words.
  const Case cases[] = {
      {"door word with an underscore", "native_jobs", target, mesh(true), "Unknown machine door"},
      {"target without a node", "mesh", no_node, mesh(true),
       "Observed door identity required; refresh status"},
      {"stale target", "mesh", stale, mesh(true),
       "Policy target changed or unavailable; refresh before applying"},
      {"read refused", "mesh", target, AgentAnswer::refused("policy_unreadable"),
       "Policy target receipt was refused or unconfirmed"},
      {"another identity", "mesh", target, AgentAnswer::json(other_node),
       "Policy target receipt was refused or unconfirmed"},
      {"policy missing", "mesh", target, AgentAnswer::json(missing),
       "Current door policy or identity unavailable"},
      {"revision of 63 digits", "mesh", target, AgentAnswer::json(short_revision),
       "Current door policy or identity unavailable"},
      {"daemon not answering JSON", "mesh", target, AgentAnswer::line("{"),
       "control response was not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    home.agent.on("policy-read", c.read);
    // Called directly because the begin helper would pass the fixture's target instead of the
    // case's.
    auto begun = wf::agent::control_door_begin(c.word, c.expected, state, link.link());
    ASSERT_FALSE(begun.has_value());
    EXPECT_EQ(begun.error(), c.error);
  }
  // No ticket was issued by any of them.
  home.agent.on("policy-read", mesh(true));
  auto first = begin("mesh");
  ASSERT_TRUE(first.has_value()) << first.error();
  // Epoch 1 after eight refusals shows that a failed begin uses up no number.
  EXPECT_EQ((*first)["epoch"], 1);
}

TEST_F(DepthDoor, AMachineThatChangesDuringBeginIsRefused) {
  // The identity file is rewritten while the daemon is answering. The first check of the target
  // has passed by then and the answer itself is good, so the refusal proves that the target is
  // checked again after the read.
  home.agent.on("policy-read", [&](const AgentRequest&) {
    home.write_identity(R"({"nodeId":"someone else"})");
    return mesh(true);
  });
  auto begun = begin("mesh");
  ASSERT_FALSE(begun.has_value());
  EXPECT_EQ(begun.error(), "Policy target changed or unavailable; refresh before applying");
}

TEST_F(DepthDoor, AnUnconfirmedDisableLeavesNoTicketBehind) {
  struct Case {
    std::string label;
    // The daemon's answer to the disable of this epoch.
    std::function<AgentAnswer(std::uint64_t)> answer;
  };
  // The epoch is taken as a JSON value, so a case can keep the number and change only its type.
  auto echo = [](Value epoch, std::string door_word) {
    return AgentAnswer::ok({{"nodeId", "node-1"}, {"actionEpoch", epoch}, {"door", door_word}});
  };
  // For epoch 1 the first two cases answer "1" and 1.0. The second equals 1 as a number, so
  // comparing values would not be enough; the echo must be an integer.
  const Case cases[] = {
      {"epoch as a text", [&](std::uint64_t e) { return echo(std::to_string(e), "mesh"); }},
      {"epoch as a fraction", [&](std::uint64_t e) { return echo(double(e), "mesh"); }},
      {"another door", [&](std::uint64_t e) { return echo(e, "teach"); }},
      {"another node",
       [](std::uint64_t e) {
         return AgentAnswer::ok({{"nodeId", "node-2"}, {"actionEpoch", e}, {"door", "mesh"}});
       }},
      {"refused", [](std::uint64_t) { return AgentAnswer::refused("door_locked"); }},
  };
  // Mesh stays on for all reads. An echo accepted by mistake would therefore end in the "still on"
  // text and fail the comparison below.
  home.agent.on("policy-read", mesh(true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto begun = begin("mesh");
    ASSERT_TRUE(begun.has_value());
    // The lock is shared by all cases, so the epoch grows from round to round and has to be read
    // from each begin.
    const auto epoch = (*begun)["epoch"].get<std::uint64_t>();
    // Replaces the fixture's echo with this case's answer, which needs the epoch and so can be
    // made only after the begin.
    home.agent.on("policy-disable-door", c.answer(epoch));
    auto disabled = disable(epoch);
    ASSERT_FALSE(disabled.has_value());
    EXPECT_EQ(disabled.error(), "Door disable was refused or unconfirmed; check current policy");
    // The failed disable has dropped its ticket; the same epoch cannot be tried a second time.
    auto again = disable(epoch);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "Door action cancelled");
  }
}

TEST_F(DepthDoor, AMachineThatChangesDuringDisableDropsTheTicket) {
  // No read is held here; begin takes the first answer.
  reads_hold_at(0, {true, true, false});
  ASSERT_TRUE(begin("mesh").has_value());
  // The change falls between the two commands, after the ticket was issued for the old identity.
  home.write_identity(R"({"nodeId":"replaced"})");
  auto disabled = disable(1);
  ASSERT_FALSE(disabled.has_value());
  EXPECT_EQ(disabled.error(), "Door identity changed or action already dispatched");
  // Putting the identity back does not revive the ticket.
  home.write_identity(R"({"nodeId":"from-the-agent"})");
  auto again = disable(1);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "Door action cancelled");
  // Neither call sent a disable: the changed identity stopped the first and the missing ticket the
  // second.
  EXPECT_EQ(disables_sent(), 0u);
}

TEST_F(DepthDoor, ABrokenLockRefusesAfterTheChecks) {
  home.agent.on("policy-read", mesh(true));
  // An exception leaving the callback passes through with() and leaves the lock broken. The cast
  // to void shows that the result is dropped on purpose.
  EXPECT_THROW((void)state.with([](door::Actions&) -> wf::Status { throw std::bad_alloc(); }),
               std::bad_alloc);
  auto begun = begin("mesh");
  ASSERT_FALSE(begun.has_value());
  EXPECT_EQ(begun.error(), "Door action unavailable");
  // The daemon was read before the lock was needed.
  EXPECT_EQ(home.agent.requests("policy-read").size(), 1u);
}

TEST_F(DepthDoor, CommandsThroughTheDispatcherShareOneProcessWideAction) {
  // The two begins use the first two answers. The disable of epoch 2 uses the others, and mesh is
  // off in the last.
  home.agent.on_sequence("policy-read", {mesh(true), mesh(true), mesh(true), mesh(false)});
  // The arguments in the form the page sends: the door word and the serialized target it saw.
  const std::string expected = wf::json::compact(
      Value{{"target", "mesh"},
            {"expectedTarget", wf::policy_target::serialize_policy_target(target)}});
  // One process takes all the commands from its input. With a process for each command, the epochs
  // and the pending action would not carry over.
  wf::test::InvokeProcess process({"--script", "-"});
  // Cancelling before any begin is accepted and answers null.
  process.send(R"({"command":"control_door_cancel","args":{"epoch":0}})");
  EXPECT_EQ(process.next_line(), R"({"ok":null})");
  process.send(R"({"command":"control_door_begin","args":)" + expected + "}");
  auto first = process.next_line();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(wf::json::parse(*first).value()["ok"]["epoch"], 1);
  process.send(R"({"command":"control_door_begin","args":)" + expected + "}");
  auto second = process.next_line();
  ASSERT_TRUE(second.has_value());
  // Epoch 2 shows that both begins reached the same state inside the process.
  EXPECT_EQ(wf::json::parse(*second).value()["ok"]["epoch"], 2);
  process.send(R"({"command":"control_door_disable","args":{"epoch":1}})");
  EXPECT_EQ(process.next_line(), R"({"error":"Door action cancelled"})");
  process.send(R"({"command":"control_door_disable","args":{"epoch":2}})");
  auto off = process.next_line();
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(wf::json::parse(*off).value()["ok"]["status"], "off");
  // The argument is read as an unsigned 64-bit number, so -1 is refused while the arguments are
  // decoded, before the door code sees an epoch.
  process.send(R"({"command":"control_door_disable","args":{"epoch":-1}})");
  EXPECT_EQ(process.next_line(),
            R"({"error":"invalid args `epoch` for command `control_door_disable`: invalid )"
            R"(value: integer `-1`, expected u64"})");
  // A missing argument is reported under its page name together with the command.
  process.send(R"({"command":"control_door_begin","args":{"target":"mesh"}})");
  EXPECT_EQ(process.next_line(),
            R"({"error":"invalid args `expectedTarget` for command `control_door_begin`: )"
            R"(command control_door_begin missing required key expectedTarget"})");
  // Closing the input ends the script. There must be no output left over, and the exit status is 0
  // even though several commands answered with errors.
  process.close_input();
  EXPECT_TRUE(process.rest().empty());
  EXPECT_EQ(process.wait(), 0);
}

}  // namespace
