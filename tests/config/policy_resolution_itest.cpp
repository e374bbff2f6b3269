// Current policy targets built from files, the binding of a status answer, and the policy
// write to a membership's daemon against the fake agent.

#include <gtest/gtest.h>

#include "agent/policy_dispatch.hpp"
#include "config/memberships_registry.hpp"
#include "config/policy_resolution.hpp"
#include "support/fake_agent.hpp"
#include "target_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wf::policy_target;
using wf::json::Value;
using wf::memberships::MembershipEntry;
using wf::test::AgentAnswer;
using wf::test::FakeAgent;

// Follows a policy target from the files it is built from to the write that uses it. A target is
// built from the home's own files or from a membership entry, and a status answer is bound to it
// once the daemon's identity matches. The dispatch cases then compare the page's target with the
// registered membership before a fake agent on the member socket sees a request, and check its
// receipt afterwards. Fingerprints come from the identity file as it stands at the call, so that
// file must be written before a target is taken and left alone until it is used.
class PolicyResolution : public ::testing::Test {
 protected:
  wf::test::TargetHome t;
  fs::path member_socket = t.home.runtime_dir() / "guest-1.sock";
  fs::path member_root = t.personal() / "memberships" / "guest-1";

  // Describes the membership without storing it. Passing std::nullopt gives a membership whose
  // node is not known, which the target builder refuses.
  MembershipEntry entry(std::optional<std::string> node = "node-g") const {
    MembershipEntry e;
    e.id = "guest-1";
    e.citizenship = "guest";
    e.label = "Ann";
    e.hubUrl = "https://ann.example";
    e.socketPath = member_socket.string();
    e.stateRoot = member_root.string();
    e.joinedNodeId = std::move(node);
    e.joinedAt = "2026-12-14T21:34:39Z";
    return e;
  }
  // Writes both halves that a dispatch needs: the registry entry, found by its id, and the
  // identity file that is fingerprinted.
  void register_member() const {
    auto written = wf::memberships::write_registry(
        [&](wf::memberships::MembershipsRegistry& r) { wf::memberships::put_entry(r, entry()); });
    ASSERT_TRUE(written.has_value()) << written.error();
    // Membership state is fingerprinted without being parsed, so this text serves as well as JSON
    // would. The home's identity state, by contrast, must be a JSON object.
    t.write(member_root / "identity.json", "member identity, not JSON");
  }
  // Rebuilt from disk on each call, so the fingerprint follows the file. It has a value only once
  // identity.json exists under member_root.
  Target expected() const { return membership_policy_target(entry(), "pool-g").value(); }
};

TEST_F(PolicyResolution, HomeTargetComesFromTheSetupTarget) {
  // An empty node is allowed here: the home target is still built, with nodeId as an empty string
  // for the daemon to supply later.
  t.joined("");
  auto target = home_policy_target();
  ASSERT_TRUE(target.has_value()) << target.error();
  EXPECT_EQ(wf::json::compact(serialize_policy_target(*target)),
            "{\"citizenship\":\"home\",\"hubUrl\":\"https://hub.test:7443\",\"joinedAt\":\"\","
            "\"membershipId\":\"home\",\"nodeId\":\"\",\"poolId\":\"pool-7\",\"socketPath\":\"" +
                t.socket().string() + "\",\"stateFingerprint\":\"" +
                std::string(wf::test::empty_object_sha256) + "\",\"statePath\":\"" +
                t.state_path().string() + "\"}");
  // The setup target's refusal comes through with its own words, since the home target is built on
  // top of it.
  t.identity("[]");
  EXPECT_EQ(home_policy_target().error(), "Identity state unavailable");
}

TEST_F(PolicyResolution, MembershipTargetFingerprintsTheFileAsItIs) {
  // The bound is inclusive: 65536 bytes are accepted and 65537, written further down, are refused.
  t.write(member_root / "identity.json", std::string(65536, 'x'));
  auto target = membership_policy_target(entry(), "pool-g");
  ASSERT_TRUE(target.has_value()) << target.error();
  EXPECT_EQ(target->statePath, (member_root / "identity.json").string());
  EXPECT_EQ(target->stateFingerprint.size(), 64u);
  EXPECT_EQ(target->poolId, "pool-g");
  EXPECT_EQ(target->membershipId, "guest-1");
  EXPECT_EQ(target->citizenship, "guest");
  EXPECT_EQ(target->joinedAt, "2026-12-14T21:34:39Z");

  t.write(member_root / "identity.json", std::string(65537, 'x'));
  EXPECT_EQ(membership_policy_target(entry(), "p").error(), "Policy identity state unavailable");
  // A missing file gives the same error as one that is too large, so callers cannot tell the two
  // apart by the text.
  fs::remove(member_root / "identity.json");
  EXPECT_EQ(membership_policy_target(entry(), "p").error(), "Policy identity state unavailable");
  // The node is asked for first, whether or not the file exists.
  EXPECT_EQ(membership_policy_target(entry(std::nullopt), "p").error(),
            "Policy member node unavailable");
}

TEST_F(PolicyResolution, RootWithTrailingSeparatorGivesOneSeparator) {
  MembershipEntry e = entry();
  // Targets compare statePath as text, so a doubled separator would make the same file look like a
  // different target.
  e.stateRoot = member_root.string() + "/";
  t.write(member_root / "identity.json", "{}");
  EXPECT_EQ(membership_policy_target(e, "p")->statePath, member_root.string() + "/identity.json");
}

TEST_F(PolicyResolution, BindingTakesTheDaemonsNodeForAHomeTargetWithoutOne) {
  t.joined("");
  Target home = home_policy_target().value();
  // Hub and pool repeat the target's own values, so the node is the one part that the daemon adds.
  Value identity{{"hubUrl", home.hubUrl}, {"nodeId", "daemon-node"}, {"poolId", home.poolId}};
  // The policyTarget sent by the daemon is replaced by the bound target, so the word "stale" must
  // not survive.
  Value answer{{"status", "ok"}, {"policyIdentity", identity}, {"policyTarget", "stale"}};
  auto bound = bound_policy_status(home, answer);
  ASSERT_TRUE(bound.has_value()) << bound.error();
  EXPECT_EQ((*bound)["policyTarget"]["nodeId"], "daemon-node");
  EXPECT_EQ((*bound)["policyTarget"]["membershipId"], "home");

  Value empty_node = answer;
  // With no node on either side there is nothing to bind to. An answer that is not an object ends
  // in the same error.
  empty_node["policyIdentity"]["nodeId"] = "";
  EXPECT_EQ(bound_policy_status(home, empty_node).error(), "Policy daemon node unavailable");
  EXPECT_EQ(bound_policy_status(home, Value::array()).error(), "Policy daemon node unavailable");
}

TEST_F(PolicyResolution, BindingAMembershipTargetChecksTheNode) {
  t.write(member_root / "identity.json", "{}");
  // Taken after the write above, because the builder needs the identity file.
  Target member = expected();
  Value answer{{"status", "ok"}, {"policyIdentity", member.identity()}};
  EXPECT_TRUE(bound_policy_status(member, answer).has_value());
  // Hub and pool still match here. A membership brings its own node, so a different one is
  // refused, not adopted.
  answer["policyIdentity"]["nodeId"] = "another";
  EXPECT_EQ(bound_policy_status(member, answer).error(),
            "Policy target receipt was refused or unconfirmed");
}

TEST_F(PolicyResolution, WriteSendsThePolicyAndBindsTheConfirmedTarget) {
  register_member();
  FakeAgent agent(member_socket);
  // The number 1 stands where a target belongs, to show that the dispatch overwrites that field
  // with the confirmed target.
  agent.on("policy-write",
           AgentAnswer::ok({{"policyIdentity", expected().identity()}, {"policyTarget", 1}}));
  auto answer = dispatch(expected(), "guest-1", "pool-g", Value{{"enabled", true}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["policyTarget"], serialize_policy_target(expected()));
  ASSERT_EQ(agent.requests().size(), 1u);
  // The target itself is not sent. It is checked on this side, and the request holds just the
  // policy, the schema version and the verb.
  EXPECT_EQ(agent.requests()[0].raw,
            "{\"policy\":{\"enabled\":true},\"schemaVersion\":\"zelph.agent-control/1\","
            "\"verb\":\"policy-write\"}");
}

TEST_F(PolicyResolution, StaleTargetSendsNothing) {
  register_member();
  FakeAgent agent(member_socket);
  // The agent would confirm this write, so an empty request list at the end can come only from a
  // refusal made before sending.
  agent.on("policy-write", AgentAnswer::ok({{"policyIdentity", expected().identity()}}));
  // Captured before the file is rewritten, so it holds the old fingerprint while the dispatch
  // computes a new one.
  Target stale = expected();
  t.write(member_root / "identity.json", "rewritten identity");
  EXPECT_EQ(dispatch(stale, "guest-1", "pool-g", Value::object()).error(),
            "Policy target changed or unavailable; refresh before applying");
  // A pool id other than the one the page's target carries is a different target too.
  EXPECT_EQ(dispatch(expected(), "guest-1", "pool-h", Value::object()).error(),
            "Policy target changed or unavailable; refresh before applying");
  agent.stop();
  EXPECT_TRUE(agent.requests().empty());
}

TEST_F(PolicyResolution, RefusalsBeforeTheRequestKeepTheirOrder) {
  // The membership "nobody" is not registered either, yet the missing node is reported, so that
  // check comes before the lookup.
  Target no_node{"", "p", "https://h", "/s", "/st", "fp", "nobody", "guest", "t"};
  EXPECT_EQ(dispatch(no_node, "nobody", "p", Value::object()).error(),
            "Policy daemon node must be observed before writing");
  Target some = no_node;
  some.nodeId = "n";
  EXPECT_EQ(dispatch(some, "nobody", "p", Value::object()).error(), "no membership named nobody");
  // The capital letter fails the check on the id's form, which runs before the registry is
  // searched.
  EXPECT_EQ(dispatch(some, "Nobody", "p", Value::object()).error(),
            "the membership id must be a short lowercase word");
}

TEST_F(PolicyResolution, UnconfirmedWriteIsReportedAfterTheRequest) {
  register_member();
  FakeAgent agent(member_socket);
  // The first answer has no policyIdentity and the second is a refusal. Both end in one error, and
  // the code policy_locked is not passed on.
  agent.on_sequence("policy-write", {AgentAnswer::ok(), AgentAnswer::refused("policy_locked")});
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dispatch(expected(), "guest-1", "pool-g", Value::object()).error(),
              "Policy target receipt was refused or unconfirmed");
  }
  // One request for each dispatch, with no retry. Unlike the "changed" error, this one does not
  // mean that nothing was sent.
  EXPECT_EQ(agent.requests("policy-write").size(), 2u);
}

TEST_F(PolicyResolution, UnreachableDaemonGivesTheClientsWords) {
  // No fake agent is started, so the socket file does not exist and the connection fails after the
  // target has passed its checks.
  register_member();
  EXPECT_EQ(dispatch(expected(), "guest-1", "pool-g", Value::object()).error(),
            "the daemon control socket is unreachable: No such file or directory (os error 2)");
}

}  // namespace
