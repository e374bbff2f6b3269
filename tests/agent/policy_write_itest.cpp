// The machine policy write against a fake agent over its real control socket: the request
// line each page policy turns into, the checks that keep a write from reaching the wrong
// daemon or identity, and the guarded write with its status reading and pool ceremony. After
// every outcome the ceremony flag must be clear again.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "agent/policy_write.hpp"
#include "config/policy_resolution.hpp"
#include "config/setup_target.hpp"
#include "core/busy_flags.hpp"
#include "core/pool_ceremony.hpp"
#include "support/daemon_kit.hpp"
#include "support/json_of.hpp"
#include "support/open_gate.hpp"

namespace {

using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::AgentRequest;
using wf::test::json_of;

// The refusal code and message a daemon sends do not show in this text: a refusal and a receipt
// with the wrong identity both end in the same words.
constexpr std::string_view receipt_text = "Policy target receipt was refused or unconfirmed";

// Each test starts from one configured home and the two targets read from it. A test makes its
// case by changing copies of those targets, the fake agent's answers or the identity on disk, and
// expects the write to notice.
class PolicyWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag is global to the process, so one leaked earlier would make each guarded write here
    // fail as busy and hide the real cause.
    ASSERT_FALSE(wf::POOL_CEREMONY_IN_FLIGHT.load());
    home.configure("node-1");
    // Both targets are resolved from the home, so this has to come after configure. They stay as
    // captured here: a later write_identity makes them stale, which the tests of a changing
    // machine rely on.
    auto policy_target = wf::policy_target::home_policy_target();
    ASSERT_TRUE(policy_target.has_value()) << policy_target.error();
    target = *policy_target;
    auto setup_target = wf::setup_target::home_setup_target();
    ASSERT_TRUE(setup_target.has_value()) << setup_target.error();
    setup = *setup_target;
    // A default that confirms the write. A test that needs another outcome calls `on` again for
    // the same verb.
    home.agent.on("policy-write", write_ok());
  }

  // gtest runs this even when an ASSERT has left the test body early, so a flag leaked on a
  // failing path is reported too.
  void TearDown() override {
    // Whatever the outcome, no ceremony is left behind.
    EXPECT_FALSE(wf::POOL_CEREMONY_IN_FLIGHT.load());
  }

  // Built afresh on each call, so a test may edit the result without touching the captured target.
  Value target_json() const { return wf::policy_target::serialize_policy_target(target); }
  Value setup_json() const { return wf::setup_target::serialize_setup_target(setup); }

  // The daemon's confirmed answer to a write, carrying a stale policyTarget of its own.
  Value write_ok(std::string node = "node-1") const {
    Value answer = home.status_ok(node);
    // A plain string can never equal the serialized target, which is an object, so a write that
    // passed this member through would be caught by the comparison with target_json().
    answer["policyTarget"] = "the daemon's own";
    answer["revision"] = "rev-2";
    return answer;
  }

  // The page's policy: the rails as last read, then `extra` members.
  Value page_policy(std::string_view extra = "") const {
    // `extra` is a member list without its braces. Its members are merged last and win over the
    // rails: `"minBatteryPercent":150` replaces the 20 given here.
    Value policy = json_of(R"({"expectedRevision":"rev-1","enabled":true,"idleSeconds":300,)"
                           R"("onlyOnAc":true,"minBatteryPercent":20})");
    // This member is not sent as it stands. The request carries `expectedIdentity` instead, with
    // the hub, node and pool, as rails_line shows.
    policy["expectedTarget"] = target_json();
    if (!extra.empty()) policy.update(json_of("{" + std::string(extra) + "}"));
    return policy;
  }

  // A status answer holding a loaded policy.
  Value status_loaded() const {
    // The revision equals the page's `expectedRevision`, and `mesh` is false so that a test can
    // flip that one consent to get a differing reading.
    Value status = home.status_ok("node-1");
    status["policyStatus"] = "loaded";
    status["policy"] = json_of(R"({"revision":"rev-1","enabled":true,"mesh":false})");
    return status;
  }

  // Two members share the name `expectedTarget`: the one inside the policy is the policy target,
  // the outer one is the setup target. The reading is taken from `status`, so the write goes
  // through only if the fake agent later reports a status with that same reading.
  Value guarded_args(const Value& status, std::string_view extra = "") const {
    Value args = {{"policy", page_policy(extra)}, {"expectedTarget", setup_json()}};
    args["expectedReading"] = wf::agent::status_reading(status);
    return args;
  }

  // Goes in by command name, so the parsing of the arguments and its error texts are tested along
  // with the write itself.
  wf::Result<Value> write(const Value& args) {
    return wf::test::run_agent_command("control_policy_write", args);
  }

  // Counts what the fake agent has logged since the test began or last called clear_requests, so
  // in a test with several writes the number adds up.
  std::size_t writes_sent() const { return home.agent.requests("policy-write").size(); }

  wf::test::DaemonHome home;
  wf::policy_target::Target target;
  wf::setup_target::Target setup;
};

// Members stand in alphabetical order, as they do on the wire. Extra members that sort before
// `enabled` or after `onlyOnAc` can be joined to either end of this string; one that falls
// between, such as `mesh`, needs the whole line written out.
const std::string rails_line =
    R"("enabled":true,"expectedIdentity":{"hubUrl":"https://hub.test:7443","nodeId":"node-1",)"
    R"("poolId":"pool-7"},"expectedRevision":"rev-1","idleSeconds":300,"minBatteryPercent":20,)"
    R"("onlyOnAc":true)";

// The members are pasted in as given, so the caller must already have them in wire order. The
// outer keys are sorted as well: policy, schemaVersion, verb.
std::string request_line(std::string_view policy_members) {
  return R"({"policy":{)" + std::string(policy_members) +
         R"(},"schemaVersion":"zelph.agent-control/1","verb":"policy-write"})";
}

TEST_F(PolicyWrite, EachPagePolicyBecomesOneExactRequestLine) {
  struct Case {
    std::string label;
    std::string extra;
    std::string line;
  };
  // The expected lines also pin reshaping. Hours given start first leave end first. Ceilings
  // `[40,null,60]` become gpuPercent 40 and ramPercent 60, and the null slot is left out. A null
  // optional vanishes, but an empty ceilings object is still sent. A battery floor of 150 passes
  // because only the byte range is checked on this side.
  const Case cases[] = {
      {"rails only", "", request_line(rails_line)},
      {"contribute toggle with storage and hours",
       R"("storageBudgetBytes":25000000000,"activeHours":{"start":"22:00","end":"06:00"})",
       request_line(R"("activeHours":{"end":"06:00","start":"22:00"},)" + rails_line +
                    R"(,"storageBudgetBytes":25000000000)")},
      {"consents and words",
       R"("mesh":true,"teach":false,"updates":"notify","diagnostics":"ask",)"
       R"("agentMessagingSend":false,"agentMessagingInbound":"off","appGatewayPort":8080)",
       request_line(R"("agentMessagingInbound":"off","agentMessagingSend":false,)"
                    R"("appGatewayPort":8080,"diagnostics":"ask","enabled":true,)"
                    R"("expectedIdentity":{"hubUrl":"https://hub.test:7443","nodeId":"node-1",)"
                    R"("poolId":"pool-7"},"expectedRevision":"rev-1","idleSeconds":300,)"
                    R"("mesh":true,"minBatteryPercent":20,"onlyOnAc":true,"teach":false,)"
                    R"("updates":"notify")")},
      {"ceilings as an array with a gap", R"("shareCeilings":[40,null,60])",
       request_line(rails_line + R"(,"shareCeilings":{"gpuPercent":40,"ramPercent":60})")},
      {"empty ceilings", R"("shareCeilings":{})",
       request_line(rails_line + R"(,"shareCeilings":{})")},
      {"null optionals put nothing", R"("updates":null,"mesh":null,"activeHours":null)",
       request_line(rails_line)},
      {"a battery floor of 150 reaches the daemon", R"("minBatteryPercent":150)",
       request_line(R"("enabled":true,"expectedIdentity":{"hubUrl":"https://hub.test:7443",)"
                    R"("nodeId":"node-1","poolId":"pool-7"},"expectedRevision":"rev-1",)"
                    R"("idleSeconds":300,"minBatteryPercent":150,"onlyOnAc":true)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without this the log would keep the earlier cases' requests and the size check below would
    // fail from the second case on.
    home.agent.clear_requests();
    auto answer = write({{"policy", page_policy(c.extra)}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // The log is read without a verb filter, so a plain write that first asked for status would
    // show up as a second request.
    auto sent = home.agent.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].raw, c.line);
    // The daemon's answer comes back with the page's policy target in place of its own.
    EXPECT_EQ((*answer)["policyTarget"], target_json());
    // Only the policy target is replaced; the daemon's other members, such as its new revision,
    // must reach the page.
    EXPECT_EQ((*answer)["revision"], "rev-2");
  }
}

TEST_F(PolicyWrite, ArgumentErrorsNameTheFirstArgumentThatFails) {
  // 256 is the first value that does not fit in a byte, just as 65536 below is the first that does
  // not fit in 16 bits.
  Value bad_policy = page_policy(R"("minBatteryPercent":256)");
  Value bad_setup = setup_json();
  bad_setup["caPath"] = nullptr;
  struct Case {
    std::string label;
    Value args;
    std::string error;
  };
  // The prefix names the failing argument and the rest says why. The last case breaks both
  // arguments at once and so fixes the order: the policy is read before the setup target.
  const Case cases[] = {
      {"no policy", Value::object(),
       "invalid args `policy` for command `control_policy_write`: command control_policy_write "
       "missing required key policy"},
      {"battery floor above a byte", {{"policy", bad_policy}},
       "invalid args `policy` for command `control_policy_write`: invalid value: integer `256`, "
       "expected u8"},
      {"gateway port above 16 bits", {{"policy", page_policy(R"("appGatewayPort":65536)")}},
       "invalid args `policy` for command `control_policy_write`: invalid value: integer "
       "`65536`, expected u16"},
      {"setup target malformed", {{"policy", page_policy()}, {"expectedTarget", bad_setup}},
       "invalid args `expectedTarget` for command `control_policy_write`: invalid type: null, "
       "expected a string"},
      {"both malformed: policy named", {{"policy", bad_policy}, {"expectedTarget", bad_setup}},
       "invalid args `policy` for command `control_policy_write`: invalid value: integer `256`, "
       "expected u8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answer = write(c.args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.error);
  }
  // Arguments are parsed in full before the daemon is contacted, so none of these cases leaves a
  // request behind.
  EXPECT_TRUE(home.agent.requests().empty());
}

TEST_F(PolicyWrite, RefusalsBeforeTheDaemonIsAsked) {
  // An empty node also makes this target differ from the machine's own, yet the expected error is
  // the one about the node. That check therefore has to come before the comparison with the
  // current target.
  Value no_node = target_json();
  no_node["nodeId"] = "";
  Value stale = target_json();
  // Only the fingerprint is altered, so the node, which is still filled in, cannot be what causes
  // the refusal.
  stale["stateFingerprint"] = std::string(64, '0');
  Value policy_no_node = page_policy();
  policy_no_node["expectedTarget"] = no_node;
  Value policy_stale = page_policy();
  policy_stale["expectedTarget"] = stale;
  struct Case {
    std::string label;
    Value policy;
    std::string error;
  };
  // The consent words are matched exactly, including case: `Auto` is refused although `auto` is
  // allowed.
  const Case cases[] = {
      {"capital update word", page_policy(R"("updates":"Auto")"),
       "the update consent must be off, notify, or auto"},
      {"diagnostics word", page_policy(R"("diagnostics":"on")"),
       "the diagnostics consent must be off or ask"},
      {"inbound word", page_policy(R"("agentMessagingInbound":"all")"),
       "the agent inbound rail must be off or my-devices"},
      {"no node observed", policy_no_node, "Policy daemon node must be observed before writing"},
      {"stale target", policy_stale,
       "Policy target changed or unavailable; refresh before applying"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (bool guarded : {false, true}) {
      SCOPED_TRACE(guarded ? "guarded" : "plain");
      Value args = {{"policy", c.policy}};
      if (guarded) {
        args["expectedTarget"] = setup_json();
        args["expectedReading"] = wf::agent::status_reading(status_loaded());
      }
      // A ceremony held elsewhere shows these refusals come before the guard is asked for.
      auto held = wf::PoolCeremony::begin();
      // `held` lives for one pass of the loop and gives the ceremony back at its end; otherwise
      // the next begin() would fail here. In the guarded pass, asking for the guard too early
      // would return the busy text instead of the case's error.
      ASSERT_TRUE(held.has_value());
      auto answer = write(args);
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), c.error);
    }
  }
  EXPECT_TRUE(home.agent.requests().empty());
}

// By the time a receipt is judged the request has already gone out, so this error does not tell
// the page that the policy is unchanged.
TEST_F(PolicyWrite, OnlyAConfirmingReceiptIsAccepted) {
  struct Case {
    std::string label;
    AgentAnswer answer;
  };
  Value other = write_ok("node-2");
  Value extra_key = write_ok();
  // The identity is compared as a whole. An added member spoils the match even though the hub,
  // node and pool are all correct.
  extra_key["policyIdentity"]["label"] = "x";
  Value no_identity = write_ok();
  no_identity.erase("policyIdentity");
  // The array case checks that an answer which is valid JSON but no object ends in the same
  // refusal rather than in an exception.
  const Case cases[] = {
      {"refused with a code", AgentAnswer::refused("policy_revision_stale", "someone else")},
      {"another identity", AgentAnswer::json(other)},
      {"identity with a fourth key", AgentAnswer::json(extra_key)},
      {"no identity", AgentAnswer::json(no_identity)},
      {"an array", AgentAnswer::json(Value::array())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    home.agent.on("policy-write", c.answer);
    auto answer = write({{"policy", page_policy()}});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), receipt_text);
  }
}

TEST_F(PolicyWrite, PlainWriteIgnoresAReadingWithoutASetupTarget) {
  // The setup target alone decides whether a write is guarded. If the reading were enough to
  // trigger the guard, status would be asked and this refusal would fail the write.
  home.agent.on("status", AgentAnswer::refused("should_not_be_asked"));
  auto answer = write({{"policy", page_policy()}, {"expectedReading", {{"anything", 1}}}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(home.agent.requests("status").empty());
  EXPECT_EQ(writes_sent(), 1u);
}

TEST_F(PolicyWrite, GuardedWriteSendsOnlyOnTheReadingThePageSaw) {
  const Value status = status_loaded();
  home.agent.on("status", status);
  auto answer = write(guarded_args(status, R"("mesh":true)"));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto sent = home.agent.requests();
  // The unfiltered log shows both the count and the order: status is asked first, and the write
  // follows only once its answer has been accepted.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].raw, R"({"schemaVersion":"zelph.agent-control/1","verb":"status"})");
  EXPECT_EQ(sent[1].raw,
            request_line(R"("enabled":true,"expectedIdentity":{"hubUrl":"https://hub.test:7443",)"
                         R"("nodeId":"node-1","poolId":"pool-7"},"expectedRevision":"rev-1",)"
                         R"("idleSeconds":300,"mesh":true,"minBatteryPercent":20,)"
                         R"("onlyOnAc":true)"));
  EXPECT_EQ((*answer)["policyTarget"], target_json());

  // A daemon without a policy yet: the reading the page holds says so.
  Value missing = home.status_ok("node-1");
  missing["policyStatus"] = "missing";
  home.agent.on("status", missing);
  Value args = guarded_args(missing);
  // With no policy loaded the reading still has its `policy` member, set to null. That null is
  // coherent with `missing`, so the write below goes through, while null together with `loaded` is
  // refused in the next test.
  EXPECT_EQ(args["expectedReading"],
            (Value{{"nodeId", "node-1"}, {"policy", nullptr}, {"policyStatus", "missing"}}));
  EXPECT_TRUE(write(args).has_value());
}

TEST_F(PolicyWrite, GuardedWriteRefusesAStaleOrIncoherentReading) {
  const std::string changed =
      "This machine's policy changed or is unreadable; refresh before applying";
  const Value status = status_loaded();
  struct Case {
    std::string label;
    Value status;
    Value reading;
  };
  Value one_consent = wf::agent::status_reading(status);
  one_consent["policy"]["mesh"] = true;
  Value fourth_member = wf::agent::status_reading(status);
  fourth_member["revision"] = "rev-1";
  // A purely numeric comparison would take 1.0 and 1 as equal. The reading has to match in type as
  // well, so this page value is stale against the integer in int_status.
  Value float_for_int = wf::agent::status_reading(status);
  float_for_int["policy"]["idle"] = 1.0;
  Value int_status = status;
  int_status["policy"]["idle"] = 1;
  // For this status and the two after it the reading is derived from the very same status, so the
  // comparison alone would pass. They are refused because the state and the policy contradict each
  // other, or because the state is neither `loaded` nor `missing`.
  Value loaded_null = status;
  loaded_null["policy"] = nullptr;
  Value missing_with_policy = status;
  missing_with_policy["policyStatus"] = "missing";
  Value unknown_state = status;
  unknown_state["policyStatus"] = "corrupt";
  const Case cases[] = {
      {"one consent differs", status, one_consent},
      {"a fourth member", status, fourth_member},
      {"an integer is not a float", int_status, float_for_int},
      {"loaded without a policy", loaded_null, wf::agent::status_reading(loaded_null)},
      {"missing with a policy", missing_with_policy,
       wf::agent::status_reading(missing_with_policy)},
      {"another policy state", unknown_state, wf::agent::status_reading(unknown_state)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    home.agent.on("status", c.status);
    // Put together by hand because guarded_args would derive the reading from the status it is
    // given, and here the two must be chosen separately.
    Value args = {{"policy", page_policy()}, {"expectedTarget", setup_json()},
                  {"expectedReading", c.reading}};
    auto answer = write(args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), changed);
    // Checked for each case, since a refusal that kept the ceremony would turn the next case's
    // error into the busy text.
    EXPECT_FALSE(wf::POOL_CEREMONY_IN_FLIGHT.load());
  }
  EXPECT_EQ(writes_sent(), 0u);
}

TEST_F(PolicyWrite, GuardedWriteNeedsTheDaemonToConfirmThisMachine) {
  const Value status = status_loaded();
  struct Case {
    std::string label;
    std::string key;
    Value value;
  };
  const Case cases[] = {
      {"another node", "nodeId", "node-2"},
      {"an empty node", "nodeId", ""},
      {"status in capitals", "status", "OK"},
      {"refused", "status", "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // One member of an otherwise good answer is changed. In the node cases the reading no longer
    // matches either, yet the identity error is expected, so identity is checked before the
    // reading is compared.
    Value answered = status;
    answered[c.key] = c.value;
    home.agent.on("status", answered);
    auto answer = write(guarded_args(status));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "The daemon did not confirm this machine's identity");
  }
  EXPECT_EQ(writes_sent(), 0u);
}

TEST_F(PolicyWrite, GuardedWriteChecksItsOwnPreconditions) {
  const Value status = status_loaded();
  home.agent.on("status", status);

  // A guarded write cannot do without a reading: there would be nothing to compare the daemon's
  // status with.
  Value no_reading = guarded_args(status);
  no_reading.erase("expectedReading");
  auto answer = write(no_reading);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Refresh this machine's settings before applying");

  Value slash = guarded_args(status);
  // The extra slash would lead to the same place, but the two socket paths are compared as text,
  // so it counts as a different destination.
  slash["expectedTarget"]["socketPath"] = setup.socketPath + "/";
  answer = write(slash);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Setup and policy destinations disagree; refresh before applying");
  // The destinations are compared before the reading is looked for.
  slash.erase("expectedReading");
  answer = write(slash);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Setup and policy destinations disagree; refresh before applying");

  // A setup target that differs where the policy target cannot see it.
  Value other_tool = guarded_args(status);
  other_tool["expectedTarget"]["activateTool"] = "/elsewhere/activate";
  answer = write(other_tool);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "This machine's setup target changed; refresh before applying");

  // A good status answer is ready, so an empty log means these checks were all made before the
  // daemon was asked anything.
  EXPECT_TRUE(home.agent.requests().empty());
}

TEST_F(PolicyWrite, GuardedWriteNoticesAMachineThatChangesUnderIt) {
  const Value status = status_loaded();
  // The identity state is replaced while the daemon reports its status: the write is not sent.
  home.agent.on("status", [&](const AgentRequest&) {
    home.write_identity(R"({"nodeId":"replaced"})");
    return AgentAnswer::json(status);
  });
  auto answer = write(guarded_args(status));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "This machine's setup target changed; refresh before applying");
  EXPECT_EQ(writes_sent(), 0u);

  // Replaced while the write is carried out: the daemon's answer is not passed on.
  home.write_identity(R"({"nodeId":"from-the-agent"})");
  home.agent.on("status", status);
  home.agent.on("policy-write", [&](const AgentRequest&) {
    home.write_identity(R"({"nodeId":"replaced again"})");
    return AgentAnswer::json(write_ok());
  });
  answer = write(guarded_args(status));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "This machine's setup target changed; refresh before applying");
  // One write did reach the daemon, so here the error means that the outcome is not vouched for,
  // not that nothing was sent.
  EXPECT_EQ(writes_sent(), 1u);
}

TEST_F(PolicyWrite, ACeremonyInFlightRefusesOnlyTheGuardedWrite) {
  const Value status = status_loaded();
  home.agent.on("status", status);
  {
    // Stands for some other holder of the ceremony. It keeps the flag until the inner block
    // closes.
    auto joining = wf::PoolCeremony::begin();
    ASSERT_TRUE(joining.has_value());
    auto guarded = write(guarded_args(status));
    ASSERT_FALSE(guarded.has_value());
    EXPECT_EQ(guarded.error(), wf::pool_ceremony_busy);
    // The guard is asked for before the write's own preconditions.
    Value no_reading = guarded_args(status);
    no_reading.erase("expectedReading");
    guarded = write(no_reading);
    ASSERT_FALSE(guarded.has_value());
    EXPECT_EQ(guarded.error(), wf::pool_ceremony_busy);
    EXPECT_TRUE(home.agent.requests().empty());
    // The plain write runs beside any ceremony.
    EXPECT_TRUE(write({{"policy", page_policy()}}).has_value());
    // A plain write must not clear a flag it never took; doing so would let a guarded write start
    // beside the ceremony still held here.
    EXPECT_TRUE(wf::POOL_CEREMONY_IN_FLIGHT.load());
  }
  // Once the other ceremony ends, the guarded write proceeds.
  EXPECT_TRUE(write(guarded_args(status)).has_value());
}

TEST_F(PolicyWrite, TwoGuardedWritesRacingOneIsRefused) {
  const Value status = status_loaded();
  // Holds the first write inside its status exchange, so the overlap of the two writes does not
  // depend on timing.
  wf::test::OpenGate gate;
  std::atomic<int> statuses{0};
  home.agent.on("status", [&](const AgentRequest&) {
    ++statuses;
    gate.wait();
    return AgentAnswer::json(status);
  });
  const Value args = guarded_args(status);
  // Written by the runner thread and read only after join, so it needs no lock.
  wf::Result<Value> first;
  std::thread runner([&] { first = write(args); });
  // The first write holds the ceremony while the daemon is still composing its status.
  ASSERT_TRUE(home.agent.wait_for_requests(1, std::chrono::seconds(30)));
  EXPECT_TRUE(wf::POOL_CEREMONY_IN_FLIGHT.load());
  // Must come back while the gate is shut. If this write got as far as asking for status, it would
  // wait for a gate that only this thread opens, on the next line.
  auto second = write(args);
  gate.open();
  runner.join();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), wf::pool_ceremony_busy);
  ASSERT_TRUE(first.has_value()) << first.error();
  // One status request shows that the refused write stopped at the guard and never spoke to the
  // daemon.
  EXPECT_EQ(statuses.load(), 1);
  EXPECT_EQ(writes_sent(), 1u);
}

TEST_F(PolicyWrite, TransportFailuresAreTheControlClientsWords) {
  const Value status = status_loaded();
  wf::test::RecordingLink link;
  // Shortens the real waiting so that the silent cases end quickly, while the link still records
  // the time-out that was asked for.
  link.cut_waits_to(std::chrono::milliseconds(200));

  // Calls the write directly instead of by command name, because the link has to be passed in.
  auto toggle = wf::agent::read_policy_toggle(page_policy());
  ASSERT_TRUE(toggle.has_value());
  home.agent.on("policy-write", AgentAnswer::silence());
  // No setup target makes this the plain form: one exchange, and it is the write that goes
  // unanswered.
  auto plain = wf::agent::control_policy_write(*toggle, std::nullopt, std::nullopt, link.link());
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), wf::test::timed_out_text());

  home.agent.on("status", AgentAnswer::line("not json"));
  auto guarded = wf::agent::control_policy_write(*toggle, setup, wf::agent::status_reading(status),
                                                 link.link());
  ASSERT_FALSE(guarded.has_value());
  EXPECT_EQ(guarded.error(), "control response was not JSON");
  // A transport error on the status exchange must release the ceremony too, or the guarded write
  // below would be refused as busy.
  EXPECT_FALSE(wf::POOL_CEREMONY_IN_FLIGHT.load());

  // Status now answers properly while policy-write is still silent, so this guarded write gets
  // past its checks and fails at the second exchange.
  home.agent.on("status", status);
  auto write_silent = wf::agent::control_policy_write(
      *toggle, setup, wf::agent::status_reading(status), link.link());
  ASSERT_FALSE(write_silent.has_value());
  EXPECT_EQ(write_silent.error(), wf::test::timed_out_text());

  // Every exchange asked for the 5-second receive time-out, on the target's socket.
  auto asks = link.asks();
  // One exchange for the plain write, one for the guarded write that stopped at its status, and
  // two for the last one, status and write.
  ASSERT_EQ(asks.size(), 4u);
  for (const auto& ask : asks) {
    EXPECT_EQ(ask.timeout.seconds, 5u) << ask.verb;
    EXPECT_EQ(ask.timeout.nanos, 0u) << ask.verb;
    EXPECT_EQ(ask.socket, target.socketPath) << ask.verb;
  }
}

}  // namespace
