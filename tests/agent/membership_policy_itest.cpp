// The membership policy write against a membership's own fake daemon: the order of its
// checks (target, membership, current target, record), the record each citizenship may send,
// the exact request line, and the receipt check.

#include <gtest/gtest.h>

#include <string>

#include "agent/policy_write.hpp"
#include "config/memberships_registry.hpp"
#include "config/policy_resolution.hpp"
#include "core/busy_flags.hpp"
#include "support/daemon_kit.hpp"
#include "support/json_of.hpp"

namespace {

using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::json_of;

// Sends policy writes for registered memberships through control_policy_write_membership and
// checks what a second fake daemon receives. Set-up registers three memberships that share that
// daemon's socket and hub but differ in node or citizenship. A page policy is built from the
// registry's current target plus the fields a case wants. The write then either fails before the
// socket is touched or ends in an answer whose identity has to match, so a case must script an
// answer for the node it writes to.
constexpr std::string_view member_hub = "https://lunderby.test";
constexpr std::string_view member_pool = "pool-lunderby";

class MembershipWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The worker and the guest have a node; unjoined has none, so it can be looked up but not
    // written to.
    add_membership("lunderby", "worker", "m-node");
    add_membership("visiting", "guest", "g-node");
    add_membership("unjoined", "worker", std::nullopt);
    // This answer names the worker's node; a write for the guest needs its own.
    member.on("policy-write", confirmed("m-node"));
  }

  void add_membership(std::string id, std::string citizenship,
                      std::optional<std::string> node) {
    wf::memberships::MembershipEntry entry;
    entry.id = id;
    entry.citizenship = std::move(citizenship);
    entry.label = id;
    entry.hubUrl = std::string(member_hub);
    entry.socketPath = member.path().string();
    entry.stateRoot = (home.home.home() / "memberships" / id).string();
    entry.joinedNodeId = std::move(node);
    entry.joinedAt = "2024-05-01T10:00:00Z";
    std::filesystem::create_directories(entry.stateRoot);
    wf::test::write_file(std::filesystem::path(entry.stateRoot) / "identity.json",
                         "identity of " + id, 0600);
    auto written = wf::memberships::write_registry(
        [&](wf::memberships::MembershipsRegistry& r) { wf::memberships::put_entry(r, entry); });
    ASSERT_TRUE(written.has_value()) << written.error();
  }

  // Reads the entry back from the registry each time, so the target fits what is registered at the
  // moment of the call. The pool is handed in beside the entry.
  Value target_of(std::string_view id) const {
    auto entry = wf::memberships::membership_entry(id);
    EXPECT_TRUE(entry.has_value());
    auto target = wf::policy_target::membership_policy_target(*entry, std::string(member_pool));
    EXPECT_TRUE(target.has_value()) << target.error();
    return wf::policy_target::serialize_policy_target(*target);
  }

  Value confirmed(std::string node) const {
    return Value{{"schemaVersion", "zelph.agent-control/1"},
                 {"status", "ok"},
                 {"policyIdentity",
                  {{"hubUrl", member_hub}, {"nodeId", node}, {"poolId", member_pool}}}};
  }

  // extra holds JSON members without braces. An equal key is overwritten, so an idleSeconds of 1.5
  // replaces the 60, while a new key such as updates is added.
  Value page_policy(std::string_view id, std::string_view extra = "") const {
    Value policy = json_of(R"({"expectedRevision":"r9","enabled":false,"idleSeconds":60,)"
                           R"("onlyOnAc":false,"minBatteryPercent":30})");
    policy["expectedTarget"] = target_of(id);
    if (!extra.empty()) policy.update(json_of("{" + std::string(extra) + "}"));
    return policy;
  }

  wf::Result<Value> write(std::string_view id, const Value& policy) {
    return wf::test::run_agent_command("control_policy_write_membership",
                                       {{"id", id}, {"policy", policy}});
  }

  wf::test::DaemonHome home;
  // The membership's daemon listens apart from home.agent, so a request that went to the wrong one
  // can be told. Its path is built from home, hence it is declared after it.
  wf::test::FakeAgent member{home.home.runtime_dir() / "member" / "control.sock"};
};

TEST_F(MembershipWrite, EachCitizenshipSendsItsOwnBodyExactly) {
  struct Case {
    std::string label;
    std::string id;
    std::string extra;
    std::string line;
  };
  // The identity the daemon sees is drawn from expectedTarget, which itself is not sent.
  const std::string worker_identity =
      R"("expectedIdentity":{"hubUrl":"https://lunderby.test","nodeId":"m-node",)"
      R"("poolId":"pool-lunderby"})";
  // Left open after onlyOnAc so that members sorting later, or just the tail, can be joined on.
  // activeHours sorts before enabled, which is why the case with hours spells out its whole line.
  const std::string worker_rails = R"({"policy":{"enabled":false,)" + worker_identity +
                                   R"(,"expectedRevision":"r9","idleSeconds":60,)"
                                   R"("minBatteryPercent":30,"onlyOnAc":false)";
  const std::string tail = R"(},"schemaVersion":"zelph.agent-control/1","verb":"policy-write"})";
  // The two-element hours array goes out as an object with start and end, and a ceiling of 150 is
  // passed on as given. A null update word leaves the line equal to the rails alone.
  const Case cases[] = {
      {"worker rails", "lunderby", "", worker_rails + tail},
      {"worker hours, word and ceilings", "lunderby",
       R"("activeHours":["08:00","20:00"],"updates":"auto","shareCeilings":{"cpuPercent":150})",
       R"({"policy":{"activeHours":{"end":"20:00","start":"08:00"},"enabled":false,)" +
           worker_identity +
           R"(,"expectedRevision":"r9","idleSeconds":60,"minBatteryPercent":30,)"
           R"("onlyOnAc":false,"shareCeilings":{"cpuPercent":150},"updates":"auto")" + tail},
      {"worker null word puts no key", "lunderby", R"("updates":null)", worker_rails + tail},
      {"guest with its consents and budget", "visiting",
       R"("agentAccess":true,"mesh":false,"nativeJobs":true,"storageBudgetBytes":1000)",
       R"({"policy":{"agentAccess":true,"enabled":false,"expectedIdentity":{)"
       R"("hubUrl":"https://lunderby.test","nodeId":"g-node","poolId":"pool-lunderby"},)"
       R"("expectedRevision":"r9","idleSeconds":60,"mesh":false,"minBatteryPercent":30,)"
       R"("nativeJobs":true,"onlyOnAc":false,"storageBudgetBytes":1000)" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without this the log would grow from round to round, and the count of one below would fail
    // from the second case on.
    member.clear_requests();
    member.on("policy-write", confirmed(c.id == "visiting" ? "g-node" : "m-node"));
    auto answer = write(c.id, page_policy(c.id, c.extra));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    auto sent = member.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].raw, c.line);
    EXPECT_EQ((*answer)["policyTarget"], target_of(c.id));
  }
  // This machine's own daemon is never asked, and no ceremony is taken.
  EXPECT_TRUE(home.agent.requests().empty());
  EXPECT_FALSE(wf::POOL_CEREMONY_IN_FLIGHT.load());
}

TEST_F(MembershipWrite, RefusesInTheOrderOfItsChecks) {
  const std::string worker_names =
      "`expectedTarget`, `expectedRevision`, `enabled`, `idleSeconds`, `onlyOnAc`, "
      "`minBatteryPercent`, `activeHours`, `updates`, `shareCeilings`";
  // One field differs and the rest is current, so it is the comparison with the current target
  // that refuses it.
  Value stale = page_policy("lunderby");
  stale["expectedTarget"]["stateFingerprint"] = std::string(64, '0');
  // These six values would do for a record reader that takes arrays, but the target is looked up
  // by key first, and an array has no keys.
  Value array_form = Value::array({target_of("lunderby"), "r9", false, 60, false, 30});
  Value no_target = page_policy("lunderby");
  no_target.erase("expectedTarget");
  Value bad_target = page_policy("lunderby");
  bad_target["expectedTarget"]["extra"] = "x";
  // This is lunderby's target under another membershipId; the missing node is reported before the
  // target is compared.
  Value unjoined = page_policy("lunderby");
  unjoined["expectedTarget"]["membershipId"] = "unjoined";

  struct Case {
    std::string label;
    std::string id;
    Value policy;
    std::string error;
  };
  // Some cases break several rules at once, and the expected error is that of the earliest check.
  // Lunderby is a bad id with a negative budget, and the id wins; nowhere comes with a target for
  // lunderby, and the unknown name wins. Reader errors get a prefix saying what that citizenship
  // may name, while a wrong update word does not, as it is checked after the record has been read.
  const Case cases[] = {
      {"policy as an array", "lunderby", array_form, "Policy target required"},
      {"policy without a target", "lunderby", no_target, "Policy target required"},
      {"policy as a scalar", "lunderby", Value(3), "Policy target required"},
      {"empty object", "lunderby", Value::object(), "Policy target required"},
      {"malformed target", "lunderby", bad_target, "Policy target required"},
      {"bad id before a malformed record", "Lunderby",
       page_policy("lunderby", R"("storageBudgetBytes":-1)"),
       "the membership id must be a short lowercase word"},
      {"unknown membership", "nowhere", page_policy("lunderby"), "no membership named nowhere"},
      {"membership without a node", "unjoined", unjoined, "Policy member node unavailable"},
      {"stale target", "lunderby", stale,
       "Policy target changed or unavailable; refresh before applying"},
      {"worker naming a budget", "lunderby", page_policy("lunderby", R"("storageBudgetBytes":5)"),
       "a membership's policy names the rails, the update word, and the ceilings: unknown field "
       "`storageBudgetBytes`, expected one of " + worker_names},
      {"worker battery above a byte", "lunderby",
       page_policy("lunderby", R"("minBatteryPercent":256)"),
       "a membership's policy names the rails, the update word, and the ceilings: invalid value: "
       "integer `256`, expected u8"},
      {"worker idle fraction", "lunderby", page_policy("lunderby", R"("idleSeconds":1.5)"),
       "a membership's policy names the rails, the update word, and the ceilings: invalid type: "
       "floating point `1.5`, expected u64"},
      {"worker capital word", "lunderby", page_policy("lunderby", R"("updates":"Notify")"),
       "the update consent must be off, notify, or auto"},
      {"guest naming diagnostics", "visiting", page_policy("visiting", R"("diagnostics":"off")"),
       "a guest membership's policy names only what a guest may say: unknown field "
       "`diagnostics`, expected one of `expectedTarget`, `expectedRevision`, `enabled`, "
       "`idleSeconds`, `onlyOnAc`, `minBatteryPercent`, `activeHours`, `updates`, "
       "`shareCeilings`, `agentAccess`, `nativeJobs`, `mesh`, `storageBudgetBytes`"},
      {"guest capital word", "visiting", page_policy("visiting", R"("updates":"Off")"),
       "the update consent must be off, notify, or auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answer = write(c.id, c.policy);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_TRUE(member.requests().empty());
}

TEST_F(MembershipWrite, OnlyAConfirmingReceiptIsAccepted) {
  // A refusal, an identity for another node and a plain ok end in one and the same error, so the
  // caller cannot tell them apart.
  const AgentAnswer answers[] = {
      AgentAnswer::refused("policy_revision_stale"),
      AgentAnswer::json(confirmed("another-node")),
      AgentAnswer::ok(),
  };
  for (const auto& answer : answers) {
    member.on("policy-write", answer);
    auto written = write("lunderby", page_policy("lunderby"));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "Policy target receipt was refused or unconfirmed");
  }
  // Unlike the checks before sending, these fail after the write has gone out, so the error does
  // not prove that the daemon left its policy alone.
  EXPECT_EQ(member.requests("policy-write").size(), 3u);
}

}  // namespace
