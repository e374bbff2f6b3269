// The daemon's status as the page reads it: bound to this machine's setup and policy
// targets (control_status, which also feeds the tray), to a membership's policy target
// (control_status_membership), and the engine models preview that is asked only of a daemon
// confirming this machine's setup target. Every case runs against a fake agent on a real
// socket with real configuration and identity files.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "agent/status.hpp"
#include "config/memberships_registry.hpp"
#include "config/policy_resolution.hpp"
#include "config/setup_target.hpp"
#include "core/app_services.hpp"
#include "support/daemon_kit.hpp"

namespace {

using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::AgentRequest;
using wf::test::DaemonHome;
using wf::test::RecordingLink;
using wf::test::run_agent_command;

// Compared with the raw request, so key order, spacing and the absence of further keys all count.
constexpr std::string_view status_line =
    R"({"schemaVersion":"zelph.agent-control/1","verb":"status"})";
constexpr std::string_view setup_changed =
    "This machine's setup target changed; refresh before applying";
constexpr std::string_view unconfirmed = "The daemon did not confirm this machine's identity";
constexpr std::string_view receipt_refused = "Policy target receipt was refused or unconfirmed";
constexpr std::string_view policy_changed =
    "Policy target changed or unavailable; refresh before applying";

// The shell's services as far as the tray menu goes: keeps every status outcome handed to
// the tray.
class TrayWatch final : public wf::AppServices {
 public:
  // Failures arrive here as well as answers, since a tray status holds either one. The lock covers
  // the append and the copy made in seen(), so a caller can go through its copy without holding
  // it.
  void tray_status_changed(const wf::TrayStatus& status) override {
    std::lock_guard lock(m_lock);
    m_seen.push_back(status);
  }
  std::vector<wf::TrayStatus> seen() const {
    std::lock_guard lock(m_lock);
    return m_seen;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<wf::TrayStatus> m_seen;
};

// The target is built from the configuration and identity files as they are at the moment of the
// call, so a test has to call this while they are in the state it expects.
Value setup_now() {
  auto target = wf::setup_target::home_setup_target();
  EXPECT_TRUE(target) << target.error();
  return target ? wf::setup_target::serialize_setup_target(*target) : Value();
}

Value home_policy_now(std::string_view node_id) {
  auto target = wf::policy_target::home_policy_target();
  EXPECT_TRUE(target) << target.error();
  if (!target) return Value();
  // The node is set from the argument because a home configured without one has none to offer; the
  // expected target then carries the node the daemon confirmed.
  target->nodeId = std::string(node_id);
  return wf::policy_target::serialize_policy_target(*target);
}

// ---------------------------------------------------------------------------------------------
// control_status

TEST(ControlStatus, WithoutTargetsTheRawAnswerReachesThePageAndTheTray) {
  DaemonHome home;  // no configuration: neither target can be built
  TrayWatch tray;
  const Value refused = {{"status", "refused"}, {"code", "not_enrolled"}};
  // With no target to hold it against, even a refusal counts as a successful read and is passed on
  // unchanged. With a configured machine the same status would be an error, as the table of
  // refusals below shows.
  home.agent.on("status", refused);

  auto got = run_agent_command("control_status", Value::object(), tray);

  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, refused);
  auto requests = home.agent.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].raw, status_line);
  // One command gives the tray one outcome, the same value the page receives.
  ASSERT_EQ(tray.seen().size(), 1u);
  EXPECT_EQ(tray.seen()[0], wf::TrayStatus(refused));
}

TEST(ControlStatus, BindsTheAnswerToBothTargets) {
  DaemonHome home;
  home.configure("node-1");
  TrayWatch tray;
  home.agent.on("status", home.status_ok("node-1"));

  auto got = run_agent_command("control_status", Value::object(), tray);

  ASSERT_TRUE(got) << got.error();
  // The expected result is the daemon's own answer with two keys added; comparing the whole value
  // shows that nothing else was changed or dropped.
  Value expected = home.status_ok("node-1");
  expected["setupTarget"] = setup_now();
  expected["policyTarget"] = home_policy_now("node-1");
  EXPECT_EQ(*got, expected);
  EXPECT_EQ((*got)["setupTarget"]["socketPath"], home.agent.path().string());
  EXPECT_EQ((*got)["policyTarget"]["membershipId"], "home");
  ASSERT_EQ(tray.seen().size(), 1u);
  EXPECT_EQ(tray.seen()[0], wf::TrayStatus(expected));
}

TEST(ControlStatus, AHomeWithoutARecordedNodeTakesTheNodeTheDaemonConfirms) {
  DaemonHome home;
  home.configure(std::nullopt);
  home.agent.on("status", home.status_ok("daemon-node"));

  auto got = run_agent_command("control_status", Value::object());

  ASSERT_TRUE(got) << got.error();
  // The two targets differ on purpose: the setup target keeps the empty node of the configuration,
  // while the policy target takes the one from the daemon's answer.
  EXPECT_EQ((*got)["setupTarget"]["nodeId"], "");
  EXPECT_EQ((*got)["policyTarget"], home_policy_now("daemon-node"));
}

TEST(ControlStatus, RefusesAStatusThatDoesNotConfirmThisMachine) {
  struct Case {
    std::string name;
    std::optional<std::string> configured_node;
    AgentAnswer answer;
    std::string error;
  };
  // This home only supplies well-formed answers to be altered; each row is run in a home of its
  // own.
  DaemonHome shape;
  Value other_pool = shape.status_ok("node-1");
  other_pool["policyIdentity"]["poolId"] = "pool-8";
  Value nameless_identity = shape.status_ok("daemon-node");
  nameless_identity["policyIdentity"]["nodeId"] = "";
  Value shouting = shape.status_ok("node-1");
  // The status is compared by exact case, so "OK" does not confirm anything.
  shouting["status"] = "OK";
  // The error texts show the order of the checks. A wrong node or status fails against the setup
  // target first; a wrong pool passes that and fails against the policy target. Without a
  // configured node, the empty node in the answer gets past the setup check and leaves the policy
  // target with no node to use.
  const Case cases[] = {
      {"refused", "node-1", AgentAnswer::refused("halted", "the daemon is halted"),
       std::string(unconfirmed)},
      {"another node", "node-1", AgentAnswer::json(shape.status_ok("node-2")),
       std::string(unconfirmed)},
      {"status OK", "node-1", AgentAnswer::json(shouting), std::string(unconfirmed)},
      {"another pool", "node-1", AgentAnswer::json(other_pool), std::string(receipt_refused)},
      {"no node named", std::nullopt, AgentAnswer::json(nameless_identity),
       "Policy daemon node unavailable"},
      {"not json", "node-1", AgentAnswer::line("status: ok"), "control response was not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DaemonHome home;
    home.configure(c.configured_node);
    TrayWatch tray;
    home.agent.on("status", c.answer);

    auto got = run_agent_command("control_status", Value::object(), tray);

    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
    ASSERT_EQ(tray.seen().size(), 1u) << "the tray hears of the failure too";
    // The tray receives the same error text as the page, not just the fact that something failed.
    EXPECT_EQ(tray.seen()[0], wf::TrayStatus(wf::fail(c.error)));
  }
}

TEST(ControlStatus, AnIdentityFileRewrittenWhileTheDaemonAnswersIsRefused) {
  DaemonHome home;
  home.configure("node-1");
  // The handler runs while the request is pending, so the file changes after the setup target was
  // taken and before the answer is read. The answer itself would confirm "node-1"; the changed
  // file alone causes the refusal.
  home.agent.on("status", [&](const AgentRequest&) {
    home.write_identity(R"({"nodeId":"from-the-agent","rotated":true})");
    return AgentAnswer::json(home.status_ok("node-1"));
  });

  auto got = run_agent_command("control_status", Value::object());

  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), setup_changed);
}

TEST(ControlStatus, AnIdentityFileRewrittenBetweenTheTwoSnapshotsIsRefused) {
  DaemonHome home;
  home.configure("node-1");
  home.agent.on("status", home.status_ok("node-1"));
  const auto& live = wf::agent::TargetSources::live();
  wf::agent::TargetSources sources{
      [&] {
        // The snapshot has to be taken before the file is rewritten. The other way round, both
        // targets would describe the new file and there would be no difference to detect.
        auto target = live.setup();
        home.write_identity(R"({"nodeId":"from-the-agent","rotated":true})");
        return target;
      },
      live.policy,
  };

  auto got = wf::agent::control_status(wf::agent::DaemonLink::live(), sources);

  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), setup_changed);
}

// The identity file appears after the setup snapshot failed, so the status goes to the
// configured socket; that setting moves before it is read. The status then comes from a
// socket path the policy target does not name, even though the same daemon answers there.
TEST(ControlStatus, AStatusReadFromAnotherSocketThanThePolicyTargetsIsRefused) {
  DaemonHome home;
  home.configure("node-1");
  // Without the identity file no setup target can be built, which forces the path where only the
  // policy target is available.
  std::filesystem::remove(home.identity_path());
  home.agent.on("status", home.status_ok("node-1"));
  auto moved = home.home.runtime_dir() / "moved.sock";
  // The link leads to the same listening daemon under another path, so the request succeeds and
  // only the path can give the change away.
  std::filesystem::create_symlink(home.agent.path(), moved);

  const auto& live = wf::agent::TargetSources::live();
  bool move_socket = false;
  wf::agent::TargetSources sources{
      [&] {
        auto target = live.setup();
        // This also holds the command to asking for the setup target once in a run where it
        // failed: the next line writes the file, and a second call would then succeed.
        EXPECT_FALSE(target);
        home.write_identity(R"({"nodeId":"from-the-agent"})");
        return target;
      },
      [&] {
        // The target is taken first and so names the old socket path; the setting moves
        // afterwards, and the status request follows it. The flag is cleared at once so that the
        // move happens a single time.
        auto target = live.policy();
        if (move_socket) home.home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", moved.string());
        move_socket = false;
        return target;
      },
  };

  // Without the move the status is bound to the policy target alone.
  auto got = wf::agent::control_status(wf::agent::DaemonLink::live(), sources);
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->contains("setupTarget"));
  EXPECT_EQ((*got)["policyTarget"], home_policy_now("node-1"));

  // The first run left the identity file in place, so it is removed again to make the setup
  // snapshot fail as before.
  std::filesystem::remove(home.identity_path());
  move_socket = true;
  home.agent.clear_requests();
  got = wf::agent::control_status(wf::agent::DaemonLink::live(), sources);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Policy route changed while reading status");
  // One status request was made, so the refusal comes after the reading and not from a check
  // before it.
  EXPECT_EQ(home.agent.requests("status").size(), 1u);
}

TEST(ControlStatus, WaitsFiveSecondsOnTheSetupTargetsSocket) {
  DaemonHome home;
  home.configure("node-1");
  TrayWatch tray;
  home.agent.on("status", AgentAnswer::silence());
  RecordingLink link;
  // The link shortens the real wait to 200 milliseconds but records the timeout it was asked for,
  // so the test is quick and can still check the five seconds.
  link.cut_waits_to(std::chrono::milliseconds(200));

  auto got = wf::agent::control_status(link.link(), wf::agent::TargetSources::live(), tray);

  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), wf::test::timed_out_text());
  ASSERT_EQ(link.asks().size(), 1u);
  EXPECT_EQ(link.asks()[0].socket, home.agent.path().string());
  EXPECT_EQ(link.asks()[0].timeout.seconds, 5u);
  ASSERT_EQ(tray.seen().size(), 1u);
  EXPECT_FALSE(tray.seen()[0]);
}

// ---------------------------------------------------------------------------------------------
// control_status_membership

constexpr std::string_view member_pool = "work-pool";

// Two daemons are at hand: the one of this machine in the home, and the membership's own on a
// separate socket. The constructor leaves a complete membership named "work" with its identity
// file and registry entry, and tests change one part of it.
class MembershipStatus : public ::testing::Test {
 protected:
  MembershipStatus() : m_member(m_home.home.runtime_dir() / "work" / "control.sock") {
    std::filesystem::create_directories(state_root());
    write_member_identity(R"({"nodeId":"m-node"})");
    put_entry(entry());
  }

  std::filesystem::path state_root() const { return m_home.home.root() / "work-state"; }
  void write_member_identity(std::string_view bytes) const {
    wf::test::write_file(state_root() / "identity.json", bytes, 0600);
  }
  // Tests build their expected targets from this entry, so it has to stay equal to what the
  // constructor registered. It is made afresh on each call, and a test can alter its copy and
  // register that.
  wf::memberships::MembershipEntry entry() const {
    wf::memberships::MembershipEntry e;
    e.id = "work";
    e.citizenship = "guest";
    e.label = "Work";
    e.hubUrl = "https://work.test";
    e.socketPath = m_member.path().string();
    e.stateRoot = state_root().string();
    e.joinedNodeId = "m-node";
    e.joinedAt = "2024-05-01T10:00:00Z";
    return e;
  }
  static void put_entry(wf::memberships::MembershipEntry e) {
    auto written = wf::memberships::write_registry(
        [&](wf::memberships::MembershipsRegistry& r) { wf::memberships::put_entry(r, e); });
    // A fatal assertion leaves only this function; the constructor or test that called it carries
    // on, with the failure recorded.
    ASSERT_TRUE(written) << written.error();
  }
  // The registry entry above sets no pool, so the pool id in this answer is what the policy target
  // is built with.
  Value member_status_ok() const {
    return {{"schemaVersion", "zelph.agent-control/1"},
            {"status", "ok"},
            {"policy", {{"contribute", true}}},
            {"policyIdentity",
             {{"hubUrl", "https://work.test"}, {"nodeId", "m-node"},
              {"poolId", std::string(member_pool)}}}};
  }
  wf::Result<Value> status(std::string_view id, wf::AppServices& services = wf::no_app_services()) {
    return run_agent_command("control_status_membership", {{"id", std::string(id)}}, services);
  }

  // The home has to be declared before the member daemon, whose socket path is taken from it
  // during construction; members are initialised in the order of their declaration.
  DaemonHome m_home;
  wf::test::FakeAgent m_member;
};

TEST_F(MembershipStatus, BindsTheAnswerToTheMembershipsPolicyTarget) {
  TrayWatch tray;
  m_member.on("status", member_status_ok());

  auto got = status("work", tray);

  ASSERT_TRUE(got) << got.error();
  // The target is rebuilt here from the entry and the pool the daemon named, independently of the
  // command's result.
  auto target = wf::policy_target::membership_policy_target(entry(), std::string(member_pool));
  ASSERT_TRUE(target) << target.error();
  Value expected = member_status_ok();
  expected["policyTarget"] = wf::policy_target::serialize_policy_target(*target);
  EXPECT_EQ(*got, expected);
  EXPECT_EQ((*got)["policyTarget"]["citizenship"], "guest");
  auto requests = m_member.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].raw, status_line);
  EXPECT_EQ(m_home.agent.connections(), 0u) << "this machine's own daemon is not asked";
  EXPECT_TRUE(tray.seen().empty()) << "a membership's status does not touch the tray";
}

TEST_F(MembershipStatus, RefusesAnAnswerThatDoesNotNameAndConfirmThePool) {
  struct Case {
    std::string name;
    Value answer;
    std::string error;
  };
  Value number_pool = member_status_ok();
  number_pool["policyIdentity"]["poolId"] = 7;
  Value refused_with_identity = member_status_ok();
  refused_with_identity["status"] = "refused";
  Value another_node = member_status_ok();
  another_node["policyIdentity"]["nodeId"] = "someone-else";
  // The rows fall into two stages. First the pool has to be readable as a text inside an identity
  // object; a number, a missing identity or a valid answer wrapped in an array fails there. Only
  // then is the answer checked against the target, which is why a refusal that does carry an
  // identity gets the other error.
  const Case cases[] = {
      {"pool as a number", number_pool, "Policy member pool unavailable"},
      {"refusal without identity", {{"status", "refused"}, {"code", "halted"}},
       "Policy member pool unavailable"},
      {"identity not an object", {{"status", "ok"}, {"policyIdentity", "work-pool"}},
       "Policy member pool unavailable"},
      {"an array", Value::array({member_status_ok()}), "Policy member pool unavailable"},
      {"refusal with identity", refused_with_identity, std::string(receipt_refused)},
      {"another node", another_node, std::string(receipt_refused)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_member.on("status", c.answer);
    auto got = status("work");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST_F(MembershipStatus, RefusesBadOrUnknownIdsWithoutAsking) {
  struct Case {
    std::string id;
    std::string error;
  };
  // "Work" differs from the registered id by case alone and is turned down for its form, not
  // looked up. A well-formed id that is not registered gets its own text, which names it.
  const Case cases[] = {
      {"Work", "the membership id must be a short lowercase word"},
      {"", "the membership id must be a short lowercase word"},
      {"nobody", "no membership named nobody"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto got = status(c.id);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
  // Leaving the key out is a different failure from an empty id: it is reported as an argument
  // error and never gets to the check of the id's form.
  auto got = run_agent_command("control_status_membership", Value::object());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "invalid args `id` for command `control_status_membership`: command "
            "control_status_membership missing required key id");
  EXPECT_EQ(m_member.connections(), 0u);
}

TEST_F(MembershipStatus, RefusesWhenTheRegistryEntryChangedWhileTheStatusWasRead) {
  m_member.on("status", [&](const AgentRequest&) {
    auto moved = entry();
    // The joining time plays no part in reaching or identifying the daemon, yet a change to it is
    // enough for the refusal.
    moved.joinedAt = "2024-06-01T10:00:00Z";
    put_entry(moved);
    return AgentAnswer::json(member_status_ok());
  });
  auto got = status("work");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), policy_changed);
}

// The identity file is read only once the daemon has answered (the pool id comes from the
// answer), so a file rewritten during the exchange is simply the one the target describes.
TEST_F(MembershipStatus, TheTargetFingerprintsTheIdentityFileAsItIsAfterTheAnswer) {
  // The node stays "m-node" and only a key is added, so a difference in the target can come from
  // the file's contents alone.
  const std::string rotated = R"({"nodeId":"m-node","rotated":true})";
  m_member.on("status", [&](const AgentRequest&) {
    write_member_identity(rotated);
    return AgentAnswer::json(member_status_ok());
  });
  auto got = status("work");
  ASSERT_TRUE(got) << got.error();
  // Built after the command has returned, when the file already holds the rotated contents; a
  // target taken before the exchange would not match it.
  auto target = wf::policy_target::membership_policy_target(entry(), std::string(member_pool));
  ASSERT_TRUE(target) << target.error();
  EXPECT_EQ((*got)["policyTarget"], wf::policy_target::serialize_policy_target(*target));
}

TEST_F(MembershipStatus, AMemberWithoutAJoinedNodeHasNoTarget) {
  auto e = entry();
  // The daemon still names "m-node" in its answer, but that is not adopted. This differs from the
  // home target, where a missing node is filled in from the daemon.
  e.joinedNodeId.reset();
  put_entry(e);
  m_member.on("status", member_status_ok());
  auto got = status("work");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Policy member node unavailable");
}

TEST_F(MembershipStatus, WaitsFiveSecondsOnTheMembershipsSocket) {
  m_member.on("status", AgentAnswer::silence());
  RecordingLink link;
  // Shortens the real wait only; the recorded ask still shows the five seconds.
  link.cut_waits_to(std::chrono::milliseconds(200));
  auto got = wf::agent::control_status_membership("work", link.link());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), wf::test::timed_out_text());
  ASSERT_EQ(link.asks().size(), 1u);
  EXPECT_EQ(link.asks()[0].socket, m_member.path().string());
  EXPECT_EQ(link.asks()[0].timeout.seconds, 5u);
}

// ---------------------------------------------------------------------------------------------
// control_engine_models_preview

TEST(EngineModelsPreview, AsksAConfirmingDaemonAndAnswersThePreviewUnchanged) {
  DaemonHome home;
  home.configure("node-1");
  home.agent.on("status", home.status_ok("node-1"));
  // The second preview is a refusal, and it too is handed over as a successful result: once the
  // daemon is confirmed, what it says about the engines is for the page to interpret.
  for (const Value& preview :
       {Value{{"status", "ok"},
              {"models", {{{"engine", "llama"}, {"key", "m1"}, {"inferenceLocation", "here"}}}}},
        Value{{"status", "refused"}, {"code", "engine_offline"}}}) {
    SCOPED_TRACE(preview.dump());
    // Cleared on each pass so that the count of two covers this command alone.
    home.agent.clear_requests();
    home.agent.on("engine-models-preview", preview);

    auto got = run_agent_command("control_engine_models_preview", Value::object());

    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, preview);
    auto requests = home.agent.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The status has to be asked first, since its answer decides whether the preview is asked for
    // at all.
    EXPECT_EQ(requests[0].raw, status_line);
    EXPECT_EQ(requests[1].raw,
              R"({"schemaVersion":"zelph.agent-control/1","verb":"engine-models-preview"})");
  }
}

TEST(EngineModelsPreview, RefusesBeforeThePreviewWhenThisMachineIsNotConfirmed) {
  DaemonHome home;
  home.configure("node-1");
  home.agent.on("engine-models-preview", AgentAnswer::ok());

  // Either a refusal or a status for another node stops the command. The preview handler
  // registered above would answer, so its silence at the end of the test means it was not asked.
  for (const AgentAnswer& status :
       {AgentAnswer::refused("halted"), AgentAnswer::json(home.status_ok("node-2"))}) {
    home.agent.on("status", status);
    auto got = run_agent_command("control_engine_models_preview", Value::object());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), unconfirmed);
  }
  // The setup target changes while the daemon reports its status.
  home.agent.on("status", [&](const AgentRequest&) {
    // The answer names the right node, so the refusal rests on the setup target being compared
    // again after the status.
    home.write_identity(R"({"rotated":1})");
    return AgentAnswer::json(home.status_ok("node-1"));
  });
  auto got = run_agent_command("control_engine_models_preview", Value::object());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), setup_changed);
  // The requests are not cleared in this test, so this covers all three attempts.
  EXPECT_TRUE(home.agent.requests("engine-models-preview").empty());
}

TEST(EngineModelsPreview, DiscardsAPreviewWhenTheSetupTargetChangedMeanwhile) {
  DaemonHome home;
  home.configure("node-1");
  home.agent.on("status", home.status_ok("node-1"));
  home.agent.on("engine-models-preview", [&](const AgentRequest&) {
    // The status was confirmed before this rewrite, so only a comparison made after the preview
    // has arrived can notice it. The preview is well formed and is thrown away all the same.
    home.write_identity(R"({"rotated":2})");
    return AgentAnswer::ok({{"models", Value::array()}});
  });
  auto got = run_agent_command("control_engine_models_preview", Value::object());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), setup_changed);
}

TEST(EngineModelsPreview, WithoutASetupTargetNothingIsAsked) {
  DaemonHome home;  // no configuration
  auto got = run_agent_command("control_engine_models_preview", Value::object());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "This machine's settings are unavailable");
  // Not even a connection is opened: there is no setup target to confirm a daemon against. The
  // plain status command differs here and still asks the daemon.
  EXPECT_EQ(home.agent.connections(), 0u);
}

TEST(EngineModelsPreview, WaitsFiveSecondsForTheStatusAndTwentyFiveForThePreview) {
  DaemonHome home;
  home.configure("node-1");
  home.agent.on("status", home.status_ok("node-1"));
  // The status is answered and only the preview stays silent, so the timeout reported below
  // belongs to the second request.
  home.agent.on("engine-models-preview", AgentAnswer::silence());
  RecordingLink link;
  link.cut_waits_to(std::chrono::milliseconds(200));

  auto got = wf::agent::control_engine_models_preview(link.link());

  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), wf::test::timed_out_text());
  auto asks = link.asks();
  // Fatal, because both entries are read by index below.
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[0].verb, "status");
  EXPECT_EQ(asks[0].timeout.seconds, 5u);
  EXPECT_EQ(asks[1].verb, "engine-models-preview");
  EXPECT_EQ(asks[1].timeout.seconds, 25u);
  // Both requests use the setup target's socket, so the daemon that was confirmed is the one asked
  // for the preview.
  for (const auto& ask : asks) EXPECT_EQ(ask.socket, home.agent.path().string());
}

}  // namespace
