// The activation and deactivation tools run as real processes (the fake tools of tests/support,
// started through /bin/sh): what each run is given, how its receipt and its refusals are read, and
// the Lunderby worker's renewed activation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memberships/membership_tool.hpp"
#include "memberships/public_worker.hpp"
#include "support/membership_kit.hpp"

namespace {

using namespace wf::memberships;
using wf::json::Value;
using wf::test::env_or_unset;
using Program = wf::test::FakeMembershipPrograms::Program;

// Each test gets a fresh MembershipHome. `programs` is an alias into `m` and not a second set of
// fakes, so it has to be declared after `m`, whose fakes it binds to.
class ToolRuns : public ::testing::Test {
 protected:
  wf::test::MembershipHome m;
  wf::test::FakeMembershipPrograms& programs = m.programs;

  // Hands back the newest run of a program. When none was recorded it marks the test as failed and
  // returns an empty Run, so the callers' comparisons still print instead of back() being called
  // on an empty vector.
  wf::test::FakeMembershipPrograms::Run last(Program program) const {
    auto runs = programs.runs(program);
    EXPECT_FALSE(runs.empty());
    return runs.empty() ? wf::test::FakeMembershipPrograms::Run{} : runs.back();
  }
};

TEST_F(ToolRuns, AToolIsRunThroughTheShellWithTheMembershipAndNothingOnItsInput) {
  // Set in the test's own environment and not passed as a pair, so that seeing it in the run below
  // shows the tool inherits the caller's environment as well as the added pairs.
  m.home.set_env("WF_INHERITED_MARK", "kept");
  const std::string tool = programs.path(Program::deactivate).string();
  // The same name is given twice on purpose: the pairs are applied in order, so x is replaced by
  // y.
  auto receipt =
      membership_tool(tool, "guest-3f2a9c1e", {{"ZELPH_EXTRA", "x"}, {"ZELPH_EXTRA", "y"}});
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_EQ(*receipt, (Value{{"status", "deactivated"}}));

  auto run = last(Program::deactivate);
  EXPECT_EQ(run.zero, tool) << "the tool file is not executable: only /bin/sh can start it";
  EXPECT_EQ(run.args, (std::vector<std::string>{"--membership", "guest-3f2a9c1e"}));
  // With /dev/null as its input, a tool that tries to read meets the end of input at once and
  // cannot wait on, or consume, the caller's own input.
  EXPECT_EQ(run.stdin_source, "/dev/null");
  EXPECT_EQ(run.input, "");
  EXPECT_EQ(env_or_unset(run.env, "WF_INHERITED_MARK"), "kept");
  EXPECT_EQ(env_or_unset(run.env, "ZELPH_EXTRA"), "y") << "a later pair of a name wins";
}

TEST_F(ToolRuns, ReceiptsAndRefusalsAreReadFromTheToolsOwnStreams) {
  struct Case {
    const char* name;
    int code;
    std::string out;
    std::string err;
    const char* hook;
    wf::Result<Value> expected;
  };
  // The way the process ended is judged before its output: the exit 1 case prints a valid object
  // and is still a refusal. After exit 0 the whole output must parse as one JSON value, so
  // surrounding blank lines pass, while a leading progress line or a second value does not. The
  // error stream is appended untrimmed, so a silent one leaves the message ending in a colon and a
  // space. In the last case the configured code is 0, but the hook makes the shell kill itself ($$
  // is its own process id), which counts as a refusal too.
  const std::vector<Case> cases{
      {"blank lines around the object", 0, "\n\n{\"status\":\"up\"}\n\n", "", nullptr,
       Value{{"status", "up"}}},
      {"any JSON value", 0, "42\n", "", nullptr, Value(42)},
      {"a progress line before the object", 0, "bringing it up\n{\"status\":\"up\"}\n", "", nullptr,
       wf::fail("the membership tool printed no receipt")},
      {"two values", 0, "{}\n{}\n", "", nullptr,
       wf::fail("the membership tool printed no receipt")},
      {"nothing at all", 0, "", "", nullptr, wf::fail("the membership tool printed no receipt")},
      {"exit 1 and a silent error stream", 1, "{\"status\":\"up\"}", "", nullptr,
       wf::fail("the membership tool refused: ")},
      {"its error stream as it came", 3, "", "  the unit is masked\n", nullptr,
       wf::fail("the membership tool refused:   the unit is masked\n")},
      {"death by a signal", 0, "{}", "", "kill -KILL $$\n",
       wf::fail("the membership tool refused: ")},
  };
  const std::string tool = programs.path(Program::activate).string();
  for (const auto& c : cases) {
    // Answer and hook are both set on every turn, so no case depends on what the one before it
    // configured.
    programs.answer(Program::activate, c.code, c.out, c.err);
    programs.also_runs(Program::activate, c.hook ? c.hook : "");
    auto receipt = membership_tool(tool, "public", {});
    // Whole results are compared, value or error, so one expectation serves both the receipts and
    // the refusals.
    EXPECT_EQ(receipt, c.expected) << c.name;
  }
}

TEST_F(ToolRuns, AnIdOutsideTheRegistrysFormNeverReachesTheTool) {
  // The ids cover an empty word, a path that climbs, a space, a capital letter and shell syntax.
  // The last matters because the tool is started through /bin/sh.
  for (const char* id : {"", "../x", "guest 1", "Guest", "a;rm -rf ~"}) {
    auto receipt = membership_tool(programs.path(Program::deactivate).string(), id, {});
    ASSERT_FALSE(receipt.has_value()) << id;
    EXPECT_EQ(receipt.error(), "the membership id must be a short lowercase word") << id;
  }
  // The error alone would not show that the check comes before the start; an empty run list does.
  EXPECT_TRUE(programs.runs(Program::deactivate).empty());
}

TEST_F(ToolRuns, AWorkerActivationRanksBelowHomeAndEveryGuestInRegistryOrder) {
  // The worker is recorded between two guests, so guest-2 shows that a guest recorded after the
  // worker still ranks above it.
  m.record(m.entry("guest-1", "guest"));
  m.record(m.entry("public", "worker"));
  m.record(m.entry("guest-2", "guest"));
  // The CA path is handed on as text: the test creates no file there, and the activation succeeds
  // all the same.
  auto receipt = activate_membership("public", "https://lunderby.example", "worker",
                                     std::string("/r/public/hub-ca.pem"));
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_EQ(*receipt, (Value{{"status", "activated"}}));

  auto run = last(Program::activate);
  EXPECT_EQ(run.zero, programs.path(Program::activate).string());
  EXPECT_EQ(run.args, (std::vector<std::string>{"--membership", "public"}));
  EXPECT_EQ(run.stdin_source, "/dev/null");
  EXPECT_EQ(env_or_unset(run.env, "ZELPH_CONTROL_PLANE_URL"), "https://lunderby.example");
  EXPECT_EQ(env_or_unset(run.env, "ZELPH_MEMBERSHIP_CITIZENSHIP"), "worker");
  EXPECT_EQ(env_or_unset(run.env, "ZELPH_HOME_MEMBERSHIP_SOCKET_PATH"), m.home_socket());
  // The list is joined by commas, highest rank first: home, guest-1, guest-2. The worker's own
  // socket is not in it.
  EXPECT_EQ(env_or_unset(run.env, "ZELPH_HIGHER_MEMBERSHIP_SOCKET_PATHS"),
            m.home_socket() + "," + m.socket_for("guest-1").string() + "," +
                m.socket_for("guest-2").string());
  EXPECT_EQ(env_or_unset(run.env, "ZELPH_TLS_CA_PATH"), "/r/public/hub-ca.pem");
  // The activation is told the membership and the variables above, not the membership's own files.
  EXPECT_EQ(env_or_unset(run.env, "ZELPH_AGENT_STATE_PATH"), "(unset)");
}

TEST_F(ToolRuns, AGuestOrAWorkerWithoutAReadableRegistryRanksBelowHomeAlone) {
  // guest-1 is in the registry, yet it must not appear among the sockets above guest-2: guests do
  // not rank over one another.
  m.record(m.entry("guest-1", "guest"));
  auto guest = activate_membership("guest-2", "https://ann.example", "guest", std::nullopt);
  ASSERT_TRUE(guest.has_value()) << guest.error();
  auto run = last(Program::activate);
  EXPECT_EQ(env_or_unset(run.env, "ZELPH_HIGHER_MEMBERSHIP_SOCKET_PATHS"), m.home_socket());
  EXPECT_EQ(env_or_unset(run.env, "ZELPH_MEMBERSHIP_CITIZENSHIP"), "guest");
  EXPECT_EQ(env_or_unset(run.env, "ZELPH_TLS_CA_PATH"), "(unset)")
      << "no CA path gives no variable, not an empty one";

  // From here the registry no longer parses. The worker's activation must still go through, with
  // the guests it can no longer learn about left out.
  wf::test::write_file(m.registry_file(), "{ not json");
  auto worker = activate_membership("public", "https://lunderby.example", "worker", std::nullopt);
  ASSERT_TRUE(worker.has_value()) << worker.error();
  // Asks for the newest run again, because `run` above is a copy of the guest's activation.
  EXPECT_EQ(env_or_unset(last(Program::activate).env, "ZELPH_HIGHER_MEMBERSHIP_SOCKET_PATHS"),
            m.home_socket());
}

TEST_F(ToolRuns, TheLunderbyWorkerIsRenewedOnlyWhenItIsAMemberAndReportsItsOwnFailure) {
  // With no worker in the registry the answer is nullopt, meaning there was nothing to renew,
  // which differs from a renewal that failed.
  EXPECT_EQ(reactivate_public_worker(), std::nullopt);
  EXPECT_TRUE(programs.runs(Program::activate).empty());

  // Hub address and CA path are set on the entry because the renewal takes no arguments: what the
  // tool is told below has to come from the registry.
  auto worker = m.entry("public", "worker");
  worker.hubUrl = "https://lunderby.example";
  worker.caPath = worker.stateRoot + "/hub-ca.pem";
  m.record(m.entry("guest-1", "guest"));
  m.record(worker);
  EXPECT_EQ(reactivate_public_worker(), (Value{{"status", "activated"}}));
  auto run = last(Program::activate);
  EXPECT_EQ(run.args, (std::vector<std::string>{"--membership", "public"}));
  EXPECT_EQ(env_or_unset(run.env, "ZELPH_CONTROL_PLANE_URL"), "https://lunderby.example");
  EXPECT_EQ(env_or_unset(run.env, "ZELPH_TLS_CA_PATH"), *worker.caPath);
  EXPECT_EQ(env_or_unset(run.env, "ZELPH_HIGHER_MEMBERSHIP_SOCKET_PATHS"),
            m.home_socket() + "," + m.socket_for("guest-1").string());

  // A failed renewal comes back as a value with the status "refused" and the tool's own words, not
  // as nullopt, so the caller can tell it from a missing worker.
  programs.answer(Program::activate, 2, "", "no unit\n");
  EXPECT_EQ(reactivate_public_worker(),
            (Value{{"error", "the membership tool refused: no unit\n"}, {"status", "refused"}}));
}

}  // namespace
