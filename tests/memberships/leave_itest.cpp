// Leaving a membership against its own fake daemon and the fake agent executable and tools, as real
// processes: the order of the shutdown request and the runs, what each run is given, the registry
// and the state root afterwards, every failure's words with what it leaves behind, and the Lunderby
// worker renewed after a guest leaves.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pool_ceremony.hpp"
#include "memberships/commands.hpp"
#include "memberships/leave.hpp"
#include "support/daemon_kit.hpp"
#include "support/fake_agent.hpp"
#include "support/membership_kit.hpp"
#include "support/table_command.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wf::memberships;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::env_or_unset;
using wf::test::FakeAgent;
using Program = wf::test::FakeMembershipPrograms::Program;
using Lines = std::vector<std::string>;

// Each test records memberships in a home of its own, runs a leave through the command table or
// `leave_membership`, then reads back the answer, the registry, the state root and one shared
// journal. The fake daemons and the fake programs both write to that journal, which is what lets a
// test compare the order of a socket request with that of a process. The fixture records two
// guests and the Lunderby worker, but starts daemons for `guest-1` and `public` alone. `m` must
// stay declared before the daemons: their sockets come from it and their handlers write to it, so
// it has to be built first and destroyed last.
class Leave : public ::testing::Test {
 protected:
  void SetUp() override {
    guest = m.entry("guest-1", "guest");
    // Only this entry gets a CA path, so the tests can tell a leave that must name
    // `ZELPH_TLS_CA_PATH` from the worker's, which must leave it unset.
    guest.caPath = guest.stateRoot + "/hub-ca.pem";
    m.record(guest);
    m.record(m.entry("guest-2", "guest"));
    auto lunderby = m.entry("public", "worker");
    // An address of its own shows that the renewed activation is pointed at the worker's hub and
    // not at the hub of the guest that left.
    lunderby.hubUrl = "https://lunderby.example";
    m.record(lunderby);
    for (FakeAgent* daemon : {&guest_daemon, &worker_daemon}) {
      daemon->on("shutdown", AgentAnswer::ok());
      // The note goes into the same journal as the program runs. Without it, a shutdown sent after
      // the deactivation would go unnoticed.
      daemon->on_request([this](const wf::test::AgentRequest& request) {
        m.programs.note("daemon " + request.verb);
      });
    }
  }

  // The result of `membership_root` is dereferenced unchecked, so pass only well-formed ids.
  bool root_there(std::string_view id) const { return fs::exists(*membership_root(id)); }

  wf::test::MembershipHome m;
  MembershipEntry guest;
  FakeAgent guest_daemon{m.socket_for("guest-1")};
  FakeAgent worker_daemon{m.socket_for("public")};
};

TEST_F(Leave, AGuestLeaveStopsDeactivatesLeavesForgetsDeletesAndRenewsTheWorker) {
  auto answer = wf::test::run_memberships_command("guest_pool_leave", {{"id", "guest-1"}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The whole object is compared, so an extra or missing key fails too. The receipts of the three
  // programs are nested as they were printed, under `deactivated`, `left` and
  // `publicWorkerReactivated`.
  EXPECT_EQ(*answer, (Value{{"daemonStopped", true},
                            {"deactivated", {{"status", "deactivated"}}},
                            {"left", {{"status", "left"}}},
                            {"membershipId", "guest-1"},
                            {"publicWorkerReactivated", {{"status", "activated"}}},
                            {"rootRemoved", true},
                            {"status", "left"}}));
  // The daemon is asked to stop before its unit is deactivated, and the agent leaves only after
  // both. The worker is renewed last, once the guest no longer counts.
  EXPECT_EQ(m.programs.journal(), (Lines{"daemon shutdown", "deactivate --membership guest-1",
                                         "agent leave", "activate --membership public"}));
  EXPECT_EQ(guest_daemon.requests()[0].parsed,
            (Value{{"schemaVersion", "zelph.agent-control/1"}, {"verb", "shutdown"}}));
  EXPECT_EQ(m.ids(), (Lines{"guest-2", "public"}));
  EXPECT_FALSE(root_there("guest-1"));
  EXPECT_TRUE(root_there("guest-2"));

  // The deactivation is told nothing but the membership.
  auto deactivation = m.programs.runs(Program::deactivate).at(0);
  EXPECT_EQ(env_or_unset(deactivation.env, "ZELPH_CONTROL_PLANE_URL"), "(unset)");
  EXPECT_EQ(env_or_unset(deactivation.env, "ZELPH_AGENT_STATE_PATH"), "(unset)");
  // With no input to read, a child that asks a question gets end of file at once and cannot hang
  // the leave.
  EXPECT_EQ(deactivation.stdin_source, "/dev/null");

  // The agent's leave works on the membership's own files against its own hub.
  auto leave = m.programs.runs(Program::agent).at(0);
  EXPECT_EQ(leave.args, (Lines{"leave"}));
  EXPECT_EQ(leave.stdin_source, "/dev/null");
  // These files lie inside the root that the leave deletes afterwards, so the deletion has to wait
  // until the agent has finished with them.
  EXPECT_EQ(env_or_unset(leave.env, "ZELPH_AGENT_STATE_PATH"), guest.stateRoot + "/identity.json");
  EXPECT_EQ(env_or_unset(leave.env, "ZELPH_AGENT_JOURNAL_PATH"),
            guest.stateRoot + "/work-journal.json");
  EXPECT_EQ(env_or_unset(leave.env, "ZELPH_CONTRIBUTION_POLICY_PATH"),
            guest.stateRoot + "/contribution-policy.json");
  EXPECT_EQ(env_or_unset(leave.env, "ZELPH_JOIN_CA_OUTPUT_PATH"), guest.stateRoot + "/hub-ca.pem");
  EXPECT_EQ(env_or_unset(leave.env, "ZELPH_CONTROL_PLANE_URL"), guest.hubUrl);
  EXPECT_EQ(env_or_unset(leave.env, "ZELPH_TLS_CA_PATH"), *guest.caPath);
  EXPECT_EQ(env_or_unset(leave.env, "ZELPH_MEMBERSHIP_CITIZENSHIP"), "(unset)");

  // The worker's renewed activation no longer ranks below the guest that left.
  auto renewal = m.programs.runs(Program::activate).at(0);
  // `guest-1` was recorded with a socket too, so its absence here shows that the list is built
  // without the departed entry. Home comes first, then the remaining guest.
  EXPECT_EQ(env_or_unset(renewal.env, "ZELPH_HIGHER_MEMBERSHIP_SOCKET_PATHS"),
            m.home_socket() + "," + m.socket_for("guest-2").string());
  EXPECT_EQ(env_or_unset(renewal.env, "ZELPH_CONTROL_PLANE_URL"), "https://lunderby.example");
}

TEST_F(Leave, TheLunderbyLeaveRenewsNothingAndAGuestLeaveWithoutItRenewsNothingEither) {
  auto answer = wf::test::run_memberships_command("public_pool_leave");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The key is absent here, whereas a guest's leave with no worker to renew carries it as null.
  // Callers can tell "does not apply" from "nothing to renew".
  EXPECT_FALSE(answer->contains("publicWorkerReactivated"));
  EXPECT_EQ(answer->at("membershipId"), "public");
  EXPECT_EQ(answer->at("rootRemoved"), true);
  EXPECT_EQ(m.programs.journal(),
            (Lines{"daemon shutdown", "deactivate --membership public", "agent leave"}));
  EXPECT_EQ(env_or_unset(m.programs.runs(Program::agent).at(0).env, "ZELPH_TLS_CA_PATH"),
            "(unset)");
  EXPECT_EQ(m.ids(), (Lines{"guest-1", "guest-2"}));

  // The worker left just above, so this guest leave finds no worker in the registry.
  answer = wf::test::run_memberships_command("guest_pool_leave", {{"id", "guest-2"}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(answer->at("publicWorkerReactivated").is_null());
  EXPECT_TRUE(m.programs.runs(Program::activate).empty());
  EXPECT_EQ(answer->at("daemonStopped"), false) << "guest-2 has no daemon running";
}

TEST_F(Leave, ADaemonThatIsSilentOrRefusesDoesNotHoldTheLeaveUp) {
  guest_daemon.on("shutdown", AgentAnswer::silence());
  wf::test::RecordingLink link;
  // The real wait is cut to 300 ms to keep the test quick. The link still records the timeout it
  // was asked for, which is why five seconds can be checked below.
  link.cut_waits_to(std::chrono::milliseconds(300));
  auto answer = leave_membership("guest-1", link.link());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->at("daemonStopped"), false);
  EXPECT_EQ(answer->at("status"), "left");
  // One ask means that silence is not retried: the leave waits once and goes on.
  ASSERT_EQ(link.asks().size(), 1u);
  EXPECT_EQ(link.asks()[0].verb, "shutdown");
  EXPECT_EQ(link.asks()[0].timeout.seconds, 5u);
  EXPECT_EQ(link.asks()[0].socket, guest.socketPath);

  // A refusal is still an answer: the daemon heard the request.
  worker_daemon.on("shutdown", AgentAnswer::refused("busy"));
  answer = leave_membership("public", link.link());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->at("daemonStopped"), true);
}

TEST_F(Leave, RefusalsBeforeTheFirstStepChangeNothing) {
  // The bytes are kept, not just the ids, so that even a rewrite with equal content but other
  // formatting would be noticed.
  const std::string before = wf::test::read_file(m.registry_file());
  struct Case {
    std::string command;
    Value args;
    std::string words;
  };
  // The cases fail at different depths. The number 7 fails while the arguments are read;
  // `Guest-1`, the 33 letters and the path fail on the form of the id; `guest-9` is well formed
  // but not recorded; `public` is recorded but is no guest. The 33 letters are all lowercase, so
  // only their length can be at fault.
  const std::vector<Case> cases{
      {"guest_pool_leave",
       {{"id", "public"}},
       "only a guest membership leaves this way; The Lunderby has its own "
       "button"},
      {"guest_pool_leave", {{"id", "Guest-1"}}, "the membership id must be a short lowercase word"},
      {"guest_pool_leave",
       {{"id", std::string(33, 'g')}},
       "the membership id must be a short lowercase word"},
      {"guest_pool_leave",
       {{"id", "../guest-1"}},
       "the membership id must be a short lowercase word"},
      {"guest_pool_leave", {{"id", "guest-9"}}, "no membership named guest-9"},
      {"guest_pool_leave",
       {{"id", 7}},
       "invalid args `id` for command `guest_pool_leave`: invalid type: "
       "integer `7`, expected a "
       "string"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wf::test::run_memberships_command(c.command, c.args), wf::fail(c.words)) << c.args;
  // Both daemons note their requests, so an empty journal also proves that no shutdown was sent.
  EXPECT_TRUE(m.programs.journal().empty());
  EXPECT_EQ(wf::test::read_file(m.registry_file()), before);

  // A registry without a list of memberships is read as holding none. The leave therefore answers
  // that the name is unknown, not that the file is broken.
  wf::test::write_file(m.registry_file(), "{\"schemaVersion\":\"zelph.memberships/1\"}");
  EXPECT_EQ(wf::test::run_memberships_command("public_pool_leave"),
            wf::fail("no membership named public"));
  EXPECT_TRUE(m.programs.journal().empty());
}

// Each case has a home of its own, so this is a plain test rather than one of the fixture.
TEST(LeaveFailure, AFailedStepEndsTheLeaveWithItsWordsAndLeavesTheMembershipToLeaveAgain) {
  // `arrange` is a plain function pointer, so its lambdas may capture nothing and receive the home
  // as their argument. `journal` lists what had run by the time the step failed, the failing run
  // included if it started.
  struct Case {
    const char* name;
    void (*arrange)(wf::test::MembershipHome&);
    std::string words;
    Lines journal;
  };
  const std::vector<Case> cases{
      {"the deactivation refuses",
       [](wf::test::MembershipHome& h) {
         // Exit status 1 makes this a refusal. The error stream is passed on with its final
         // newline, so the expected words end in one as well.
         h.programs.answer(Program::deactivate, 1, "", "Unit is masked.\n");
       },
       "the membership tool refused: Unit is masked.\n",
       {"daemon shutdown", "deactivate --membership guest-1"}},
      {"the deactivation prints a line before its receipt",
       [](wf::test::MembershipHome& h) {
         // The exit status is 0, yet the output as a whole is not one JSON value. A receipt on the
         // last line is not searched for, and the leave stops before the agent runs.
         h.programs.answer(Program::deactivate, 0, "stopping\n{\"status\":\"deactivated\"}");
       },
       "the membership tool printed no receipt",
       {"daemon shutdown", "deactivate --membership guest-1"}},
      {"the agent refuses the leave",
       [](wf::test::MembershipHome& h) {
         // The agent prints `Error: "the hub said \"no\""`, and a leave reports it as it stands,
         // with the prefix, the quotes and the backslashes kept.
         h.programs.answer(Program::agent, 1, "", "Error: \"the hub said \\\"no\\\"\"\n");
       },
       "the leave was refused: Error: \"the hub said \\\"no\\\"\"\n",
       {"daemon shutdown", "deactivate --membership guest-1", "agent leave"}},
      {"the agent prints no receipt",
       [](wf::test::MembershipHome& h) { h.programs.answer(Program::agent, 0, "left the pool\n"); },
       "the leave ceremony printed no receipt",
       {"daemon shutdown", "deactivate --membership guest-1", "agent leave"}},
      {"the agent executable is missing",
       [](wf::test::MembershipHome& h) {
         // The path names no file, so the start itself fails. That is why `agent leave` is missing
         // from this journal although the deactivation has already run.
         h.home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", (h.home.root() / "no-agent").string());
       },
       "could not start the leave ceremony: No such file or directory (os "
       "error 2)",
       {"daemon shutdown", "deactivate --membership guest-1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wf::test::MembershipHome h;
    auto entry = h.entry("guest-1", "guest");
    h.record(entry);
    h.record(h.entry("public", "worker"));
    // Declared after `h`, so it is destroyed first and its handler cannot outlive the home it
    // refers to.
    FakeAgent daemon(h.socket_for("guest-1"));
    daemon.on("shutdown", AgentAnswer::ok());
    daemon.on_request(
        [&h](const wf::test::AgentRequest& r) { h.programs.note("daemon " + r.verb); });
    // Arranged last, so that the case's answer or path replaces the one the home was set up with.
    c.arrange(h);

    EXPECT_EQ(wf::test::run_memberships_command("guest_pool_leave", {{"id", "guest-1"}}),
              wf::fail(c.words));
    EXPECT_EQ(h.programs.journal(), c.journal);
    EXPECT_EQ(h.ids(), (Lines{"guest-1", "public"}));
    // The agent needs its identity to leave, so a failed attempt must not cost the membership this
    // file.
    EXPECT_TRUE(fs::exists(fs::path(entry.stateRoot) / "identity.json"));

    // Asked again, the leave starts over from the shutdown request.
    h.programs.answer(Program::deactivate, 0, R"({"status":"deactivated"})");
    h.programs.answer(Program::agent, 0, R"({"status":"left"})");
    h.home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", h.programs.path(Program::agent).string());
    auto again = wf::test::run_memberships_command("guest_pool_leave", {{"id", "guest-1"}});
    ASSERT_TRUE(again.has_value()) << again.error();
    // The journal is never cleared, so the second attempt adds to the first. When the deactivation
    // refused, two lines stand already and four follow, six in all.
    Lines journal = c.journal;
    for (const char* line : {"daemon shutdown", "deactivate --membership guest-1", "agent leave",
                             "activate --membership public"}) {
      journal.push_back(line);
    }
    EXPECT_EQ(h.programs.journal(), journal);
    EXPECT_EQ(h.ids(), (Lines{"public"}));
  }
}

TEST_F(Leave, ARegistryThatCannotBeWrittenEndsTheLeaveAfterTheAgentLeft) {
  // A directory stands where the staged copy of the registry would be written. Opening it for
  // writing fails with error 21, while the registry itself stays readable.
  fs::create_directories(m.registry_file().string() + ".next");
  auto answer = wf::test::run_memberships_command("guest_pool_leave", {{"id", "guest-1"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(),
            "could not stage the memberships registry: Is a directory (os error 21)");
  // The agent has already left when the write fails, and the worker's activation is not reached.
  EXPECT_EQ(m.programs.journal(),
            (Lines{"daemon shutdown", "deactivate --membership guest-1", "agent leave"}));
  EXPECT_EQ(m.ids(), (Lines{"guest-1", "guest-2", "public"}));
  // The root outlives the failed write, so it is deleted only after the registry has let go of the
  // entry. The other order could leave an entry without its files.
  EXPECT_TRUE(root_there("guest-1"));
}

TEST_F(Leave, OnlyTheMembershipsOwnRootIsDeletedAndOnlyWhenItIsThere) {
  // With the root gone beforehand there is nothing to delete. That is reported as `rootRemoved`
  // false and does not fail the leave.
  fs::remove_all(guest.stateRoot);
  auto answer = wf::test::run_memberships_command("guest_pool_leave", {{"id", "guest-1"}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->at("rootRemoved"), false);
  EXPECT_EQ(answer->at("status"), "left");
  EXPECT_EQ(m.ids(), (Lines{"guest-2", "public"}));

  // A root recorded outside the memberships' own folder is never deleted.
  const fs::path precious = m.home.home() / "Documents";
  fs::create_directories(precious);
  wf::test::write_file(precious / "thesis.txt", "years of work");
  auto moved = *membership("guest-2");
  // The path begins with the memberships' own folder and even with the right id, so comparing its
  // beginning would accept it. The four `..` then climb from `guest-2` to the grandparent of the
  // personal folder, and the rest leads down to `home/Documents`.
  moved.stateRoot = (m.home.personal_dir() / "memberships" / "guest-2" / ".." / ".." / ".." / ".." /
                     "home" / "Documents")
                        .string();
  m.record(moved);
  answer = wf::test::run_memberships_command("guest_pool_leave", {{"id", "guest-2"}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The leave still succeeds and the entry is dropped; only the deletion is withheld.
  EXPECT_EQ(answer->at("rootRemoved"), false);
  EXPECT_EQ(wf::test::read_file(precious / "thesis.txt"), "years of work");
  EXPECT_EQ(m.ids(), (Lines{"public"}));
}

TEST_F(Leave, ALeaveTakesNoCeremonyGuardAndLeavesAnotherCeremonysGuardAlone) {
  {
    // The guard is held in this block as if another ceremony were running. A leave that needed it
    // would be refused here.
    auto ceremony = wf::PoolCeremony::begin();
    ASSERT_TRUE(ceremony.has_value()) << ceremony.error();
    auto answer = wf::test::run_memberships_command("guest_pool_leave", {{"id", "guest-1"}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // A leave that took the guard and released it on its way out would have cleared the flag by
    // now.
    EXPECT_TRUE(wf::POOL_CEREMONY_IN_FLIGHT.load()) << "the other ceremony still holds its guard";
  }
  EXPECT_FALSE(wf::POOL_CEREMONY_IN_FLIGHT.load());
  // The failing path is checked as well: a leave that ends early must not leave the flag set, or
  // later ceremonies would be locked out.
  m.programs.answer(Program::deactivate, 1, "", "no\n");
  EXPECT_FALSE(wf::test::run_memberships_command("public_pool_leave").has_value());
  EXPECT_FALSE(wf::POOL_CEREMONY_IN_FLIGHT.load());
}

}  // namespace
