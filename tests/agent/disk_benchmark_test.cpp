// The disk probe aimed at the policy target the page holds: it reaches only this machine's
// own daemon, only while the target is current, and counts only when the daemon confirms the
// target's identity. (The probe without a target is one of the plain asks.)

#include <gtest/gtest.h>

#include <string>

#include "agent/benchmarks.hpp"
#include "config/policy_resolution.hpp"
#include "support/daemon_kit.hpp"

namespace {

using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::DaemonHome;
using wf::test::RecordingLink;
using wf::test::run_agent_command;

// Runs the disk benchmark command against a scripted daemon and compares both ends: the answer the
// caller gets and the requests the daemon logged. The fixture asks for status first, lifts the
// policy target out of that answer, and the cases hand it back whole, reshaped or altered. A
// refusal made before sending leaves the request log empty, while a refusal of the daemon's answer
// comes after one. Both asks land in the same log, so it is cleared in between.
constexpr std::string_view benchmark_policy_changed =
    "Policy target changed or unavailable; refresh before applying";

class DiskBenchmark : public ::testing::Test {
 protected:
  // The status answer must be scripted before page_target runs, because the target is taken from
  // it.
  DiskBenchmark() {
    m_home.configure("node-1");
    m_home.agent.on("status", m_home.status_ok("node-1"));
  }

  // The target as the page holds it: from the status it was shown.
  Value page_target() {
    // Only policyTarget is kept from the answer. The status ask is then dropped from the log, so a
    // later count of one request, or of none, speaks of the probe alone.
    auto status = run_agent_command("control_status", Value::object());
    EXPECT_TRUE(status) << status.error();
    m_home.agent.clear_requests();
    return status ? (*status)["policyTarget"] : Value();
  }
  Value queued() const {
    Value answer = m_home.status_ok("node-1");
    answer["queued"] = true;
    answer["alreadyPending"] = false;
    return answer;
  }
  wf::Result<Value> probe(const Value& target) {
    return run_agent_command("control_disk_benchmark", {{"target", target}});
  }

  DaemonHome m_home;
};

TEST_F(DiskBenchmark, SendsTheExpectedIdentityAndBindsTheConfirmedAnswer) {
  Value target = page_target();
  m_home.agent.on("disk-benchmark", queued());

  auto got = probe(target);

  ASSERT_TRUE(got) << got.error();
  Value expected = queued();
  expected["policyTarget"] = target;
  EXPECT_EQ(*got, expected);
  auto requests = m_home.agent.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Of the target's nine fields only hubUrl, nodeId and poolId travel, under expectedIdentity. The
  // line is compared as text, so the sorted key order counts too.
  EXPECT_EQ(requests[0].raw,
            R"({"expectedIdentity":{"hubUrl":"https://hub.test:7443","nodeId":"node-1","poolId":"pool-7"},"schemaVersion":"zelph.agent-control/1","verb":"disk-benchmark"})");
}

TEST_F(DiskBenchmark, TheArrayFormOfTheTargetIsTheSameTarget) {
  Value target = page_target();
  Value as_array = Value::array();
  // The array form has no names, so position decides: this is the declared order of the fields,
  // the one the reader also lists when it meets an unknown key. Swapping two entries would put a
  // value in the wrong field.
  for (const char* key : {"nodeId", "poolId", "hubUrl", "socketPath", "statePath",
                          "stateFingerprint", "membershipId", "citizenship", "joinedAt"}) {
    as_array.push_back(target[key]);
  }
  m_home.agent.on("disk-benchmark", queued());
  auto got = probe(as_array);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["policyTarget"], target);
}

TEST_F(DiskBenchmark, RefusesATargetThatIsNotThisMachinesCurrentOneWithoutSending) {
  struct Case {
    std::string name;
    std::function<void(Value&)> change;
    std::string error;
  };
  // An empty node gets its own message; the other differences share one. Ids are compared by exact
  // case, so Home does not pass for home.
  const Case cases[] = {
      {"no node", [](Value& t) { t["nodeId"] = ""; },
       "Policy daemon node must be observed before writing"},
      {"a membership's",
       [](Value& t) {
         t["membershipId"] = "work";
         t["citizenship"] = "guest";
       },
       std::string(benchmark_policy_changed)},
      {"Home is not home", [](Value& t) { t["membershipId"] = "Home"; },
       std::string(benchmark_policy_changed)},
      {"another node", [](Value& t) { t["nodeId"] = "node-2"; },
       std::string(benchmark_policy_changed)},
      {"an old identity file", [](Value& t) { t["stateFingerprint"] = std::string(64, '0'); },
       std::string(benchmark_policy_changed)},
      {"another socket", [](Value& t) { t["socketPath"] = "/tmp/elsewhere.sock"; },
       std::string(benchmark_policy_changed)},
  };
  // A good answer stands ready, so a probe that slipped past the checks would succeed and be
  // caught below.
  m_home.agent.on("disk-benchmark", queued());
  Value current = page_target();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value target = current;
    c.change(target);
    auto got = probe(target);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
    EXPECT_TRUE(m_home.agent.requests().empty());
  }

  // The node check comes before the home target is even built.
  std::filesystem::remove(m_home.identity_path());
  // With the identity file gone, both checks would fail for this target, so the message it gets
  // tells which ran first. The unchanged target below then shows that the file is needed.
  Value nodeless = current;
  nodeless["nodeId"] = "";
  auto got = probe(nodeless);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Policy daemon node must be observed before writing");
  got = probe(current);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Identity state unavailable");
  EXPECT_TRUE(m_home.agent.requests().empty());
}

TEST_F(DiskBenchmark, RefusesAnAnswerThatDoesNotConfirmTheTarget) {
  Value target = page_target();
  // Both altered answers still say they were queued; only the identity in them is wrong or gone,
  // and that alone turns them into a refusal.
  Value other_pool = queued();
  other_pool["policyIdentity"]["poolId"] = "pool-8";
  Value no_identity = queued();
  no_identity.erase("policyIdentity");
  for (const AgentAnswer& answer :
       {AgentAnswer::refused("probe_switched_off"), AgentAnswer::json(other_pool),
        AgentAnswer::json(no_identity)}) {
    m_home.agent.on("disk-benchmark", answer);
    auto got = probe(target);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Policy target receipt was refused or unconfirmed");
  }
}

TEST_F(DiskBenchmark, ATargetThatDoesNotReadIsRefusedWithTheReadersWords) {
  Value target = page_target();
  struct Case {
    std::string name;
    Value target;
    std::string reason;
  };
  // Each copy has a single defect, so the reader's message can be tied to it.
  Value extra = target;
  extra["caPath"] = "/tmp/ca.pem";
  Value missing = target;
  missing.erase("joinedAt");
  Value null_node = target;
  null_node["nodeId"] = nullptr;
  const Case cases[] = {
      {"extra key", extra, "unknown field `caPath`, expected one of `nodeId`, `poolId`, `hubUrl`, "
                           "`socketPath`, `statePath`, `stateFingerprint`, `membershipId`, "
                           "`citizenship`, `joinedAt`"},
      {"missing key", missing, "missing field `joinedAt`"},
      {"null node", null_node, "invalid type: null, expected a string"},
      {"a text", Value("home"), "invalid type: string \"home\", expected struct Target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = probe(c.target);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(),
              "invalid args `target` for command `control_disk_benchmark`: " + c.reason);
  }
  EXPECT_TRUE(m_home.agent.requests().empty());
}

TEST_F(DiskBenchmark, WaitsFiveSecondsOnTheTargetsSocket) {
  auto target = wf::policy_target::read_policy_target_value(page_target());
  ASSERT_TRUE(target) << target.error();
  m_home.agent.on("disk-benchmark", AgentAnswer::silence());
  RecordingLink link;
  // The link notes the timeout that was asked for but waits 200 ms at most, so the full five
  // seconds can be checked without being spent.
  link.cut_waits_to(std::chrono::milliseconds(200));

  // Called directly rather than by command name, so that the recording link can be passed in.
  auto got = wf::agent::control_disk_benchmark(*target, link.link());

  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), wf::test::timed_out_text());
  ASSERT_EQ(link.asks().size(), 1u);
  EXPECT_EQ(link.asks()[0].socket, target->socketPath);
  EXPECT_EQ(link.asks()[0].timeout.seconds, 5u);
}

}  // namespace
