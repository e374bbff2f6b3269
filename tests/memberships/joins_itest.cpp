// Joining a friend's pool as a guest and The Lunderby as a worker, against the fake agent
// executable and tools as real processes and this machine's fake daemon over its socket: what the
// agent is given (the code on its standard input, never in its environment), the receipts read
// member by member, the registry entry and the answer, the refusals with what each leaves on disk,
// and a join that fails half-way and is tried again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "memberships/commands.hpp"
#include "memberships/join_code.hpp"
#include "memberships/membership_tool.hpp"
#include "config/memberships_registry.hpp"
#include "support/join_code.hpp"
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

// The capitals at the start matter: the membership id is "guest-" and the first eight characters
// in lowercase, so "0A1B2C3D" must become "guest-0a1b2c3d".
constexpr std::string_view pool_id = "0A1B2C3D-4e5f-6789-abcd-ef0123456789";

// Sets up a fake agent that writes its identity and prints a full guest receipt, so a test only
// overrides the part it is about.
class Joins : public ::testing::Test {
 protected:
  void SetUp() override {
    // The agent writes its identity where it is told, as the real one does.
    m.programs.also_runs(Program::agent, "[ -n \"$ZELPH_AGENT_STATE_PATH\" ] && echo '{}' > \"$ZELPH_AGENT_STATE_PATH\"\n");
    // The receipt's CA path differs from the one the join asks the agent to write to, which lets a
    // test see that the receipt's path is the one recorded and passed on.
    agent_answers(Value{{"citizenship", "guest"},
                        {"nodeId", "5ad1e7c4-0000-4000-8000-000000000001"},
                        {"controlPlaneUrl", "https://friend.example:8443"},
                        {"caPath", "/pinned/hub-ca.pem"},
                        {"guestProfile", {{"tiers", {{"wasmBatch", true}}}, {"label", "Ada's pool"}}}});
  }
  // The receipt goes out as one line on standard output, with the exit code and error text beside
  // it. A later call replaces the earlier answer but keeps the script added in SetUp.
  void agent_answers(const Value& receipt, int code = 0, std::string_view err = {}) {
    m.programs.answer(Program::agent, code, receipt.dump() + "\n", err);
  }
  // Dereferences without a check, so it must be given an id that is valid as a membership name.
  fs::path root_of(std::string_view id) const { return *membership_root(id); }

  wf::test::MembershipHome m;
  const std::string code = wf::test::join_code(std::string(pool_id));
};

TEST_F(Joins, AGuestJoinHandsTheCodeOverOnInputRecordsActivatesAndAnswers) {
  // The white space around the code stands for a careless paste; the agent must still receive the
  // bare code and a single line feed.
  auto answer = wf::test::run_memberships_command(
      "guest_pool_join", {{"code", "  " + code + "\n"}, {"label", nullptr}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const std::string id = "guest-0a1b2c3d";
  const std::string root = root_of(id).string();
  // With a null label the name comes from the guest profile. Tiers the receipt left out are filled
  // in as false, and the device word is the first eight characters of the node id. The admission
  // is pending because the receipt gave no status.
  EXPECT_EQ(*answer, (Value{{"activated", {{"status", "activated"}}},
                            {"admission", "pending-administrator-admission"},
                            {"caPinned", true},
                            {"citizenship", "guest"},
                            {"deviceWord", "5ad1e7c4"},
                            {"guestProfile", {{"label", "Ada's pool"},
                                              {"tiers", {{"native", false}, {"serving", false},
                                                         {"shardHosting", false}, {"wasmBatch", true}}}}},
                            {"hubOrigin", "https://friend.example:8443"},
                            {"label", "Ada's pool"},
                            {"membershipId", id},
                            {"nodeId", "5ad1e7c4-0000-4000-8000-000000000001"},
                            {"publicWorkerReactivated", nullptr},
                            {"socketPath", *membership_socket_path(id)},
                            {"status", "joined"}}));
  // The order matters: activation needs the hub address and CA path that the agent's receipt
  // brings.
  EXPECT_EQ(m.programs.journal(), (Lines{"agent join", "activate --membership " + id}));

  auto join = m.programs.runs(Program::agent).at(0);
  EXPECT_EQ(join.input, code + "\n") << "trimmed, one line feed";
  EXPECT_EQ(env_or_unset(join.env, "ZELPH_MEMBERSHIP_CITIZENSHIP"), "guest");
  EXPECT_EQ(env_or_unset(join.env, "ZELPH_AGENT_STATE_PATH"), root + "/identity.json");
  EXPECT_EQ(env_or_unset(join.env, "ZELPH_JOIN_CA_OUTPUT_PATH"), root + "/hub-ca.pem");
  // Checks each variable's value, whatever its name, since an environment can be read by other
  // processes of the same user and is inherited by children.
  for (const auto& [name, value] : join.env) {
    EXPECT_EQ(value.find(code), std::string::npos) << name << " carries the code";
  }
  // Masking with all permission bits and comparing for equality means group and others must have
  // no access to the directory that holds the identity.
  EXPECT_EQ(fs::status(root_of(id)).permissions() & fs::perms::all, fs::perms::owner_all);

  auto activation = m.programs.runs(Program::activate).at(0);
  EXPECT_EQ(env_or_unset(activation.env, "ZELPH_CONTROL_PLANE_URL"), "https://friend.example:8443");
  EXPECT_EQ(env_or_unset(activation.env, "ZELPH_TLS_CA_PATH"), "/pinned/hub-ca.pem");
  // The new guest ranks below the home alone here, so the list has one socket. With a Lunderby
  // worker present, that worker gets a longer list of its own.
  EXPECT_EQ(env_or_unset(activation.env, "ZELPH_HIGHER_MEMBERSHIP_SOCKET_PATHS"), m.home_socket());

  auto entry = membership(id);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->citizenship, "guest");
  EXPECT_EQ(entry->stateRoot, root);
  EXPECT_EQ(entry->joinedNodeId, "5ad1e7c4-0000-4000-8000-000000000001");
  EXPECT_EQ(entry->caPath, "/pinned/hub-ca.pem");
  EXPECT_FALSE(entry->plaintextNoticeAcceptedAt);

  // A second code for the same pool, in capitals, names the same membership and is refused
  // before anything runs.
  std::string upper(pool_id);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto again = wf::test::run_memberships_command("guest_pool_join",
                                                 {{"code", wf::test::join_code(upper)}, {"label", "x"}});
  EXPECT_EQ(again.error(), "this machine already holds a membership in that pool; leave it first");
  // Still one run, so the refusal came from the registry and the code was not spent on an agent.
  EXPECT_EQ(m.programs.runs(Program::agent).size(), 1u);
}

// Receipt members read one by one: each row is a receipt and what the join makes of it.
TEST_F(Joins, GuestReceiptsAreReadMemberByMember) {
  struct Row {
    const char* what;
    Value receipt;
    Value label;
    std::string expect_error;
    Value expect;  // members of the answer checked
  };
  const Value base{{"citizenship", "guest"}, {"controlPlaneUrl", "https://h.example"}};
  // Lays a row's members over the smallest receipt that joins; a member named twice takes the
  // row's value, which is how the worker row replaces the citizenship.
  auto with = [&](Value extra) {
    Value out = base;
    out.update(extra);
    return out;
  };
  // The label is the caller's, trimmed, then the profile's, then a stock name. A label of 65
  // characters is passed over, and a profile with an unknown member is dropped whole, so its "P"
  // is not used either. A wrongly typed node id is treated as absent, while a wrong citizenship or
  // a missing hub fails the join.
  const std::vector<Row> rows = {
      {"bare", base, nullptr, "",
       {{"admission", "pending-administrator-admission"}, {"caPinned", false}, {"deviceWord", nullptr},
        {"nodeId", nullptr}, {"guestProfile", nullptr}, {"label", "A friend's pool"}}},
      {"empty caPath and a short node", with({{"caPath", ""}, {"nodeId", "ab12"}, {"status", "admitted"}}),
       "  Home lab  ", "", {{"caPinned", false}, {"deviceWord", "ab12"}, {"admission", "admitted"},
                            {"label", "Home lab"}}},
      {"a profile with an unknown member is dropped",
       with({{"guestProfile", {{"label", "P"}, {"colour", "red"}}}}), std::string(65, 'x'), "",
       {{"guestProfile", nullptr}, {"label", "A friend's pool"}}},
      {"a node id of another type counts as absent", with({{"nodeId", 7}}), nullptr, "",
       {{"nodeId", nullptr}, {"deviceWord", nullptr}}},
      {"a worker receipt", with({{"citizenship", "worker"}}), nullptr,
       "the receipt does not name a guest enrollment", nullptr},
      {"no hub", Value{{"citizenship", "guest"}}, nullptr, "the join receipt named no hub", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    agent_answers(row.receipt);
    auto answer = wf::test::run_memberships_command("guest_pool_join",
                                                    {{"code", code}, {"label", row.label}});
    // A failed row must leave neither root nor registry entry. The next row uses the same code and
    // would otherwise be refused as already joined.
    if (!row.expect_error.empty()) {
      EXPECT_EQ(answer.error(), row.expect_error);
      EXPECT_FALSE(fs::exists(root_of("guest-0a1b2c3d"))) << "a failed join takes its root away";
      EXPECT_TRUE(m.ids().empty());
      continue;
    }
    ASSERT_TRUE(answer.has_value()) << answer.error();
    for (const auto& [key, value] : row.expect.items()) EXPECT_EQ(answer->at(key), value) << key;
    // Without a pinned CA the variable has to be missing altogether, not set to an empty path. The
    // last activation is taken because earlier rows have run theirs too.
    if (answer->at("caPinned") == false) {
      EXPECT_EQ(env_or_unset(m.programs.runs(Program::activate).back().env, "ZELPH_TLS_CA_PATH"),
                "(unset)");
    }
    auto written = m.programs.runs(Program::agent).back();
    ASSERT_TRUE(fs::exists(root_of("guest-0a1b2c3d") / "identity.json"));
    // Leave it again so the next row joins afresh.
    auto removed = write_registry([](MembershipsRegistry& r) { r.memberships.clear(); });
    ASSERT_TRUE(removed.has_value());
    fs::remove_all(root_of("guest-0a1b2c3d"));
  }
}

TEST_F(Joins, GuestCodesAreCheckedBeforeAnythingRuns) {
  struct Row {
    std::string code;
    std::string error;
  };
  // The overlong row is built from the prefix length so that the whole code has 8193 characters,
  // one more than allowed, however long the prefix is.
  const std::string prefix(join_code_prefix);
  // The rows follow the stages of reading a code: prefix and length, base64, JSON, the form of the
  // pool id, and last whether that id can name a membership. The row of 36 hyphens gets through
  // all but the last, having the length of an id but nothing to build a name from.
  const std::vector<Row> rows = {
      {"", "paste the join code exactly as the host's screen showed it"},
      {"zelph-join-v2.abc", "paste the join code exactly as the host's screen showed it"},
      {prefix + std::string(8192 - prefix.size() + 1, 'A'),
       "paste the join code exactly as the host's screen showed it"},
      {prefix, "the join code names no pool"},
      {prefix + "a*b", "the join code names no pool"},
      {prefix + wf::test::join_code_base64url("not json"), "the join code names no pool"},
      {prefix + wf::test::join_code_base64url(R"({"poolId":"short"})"),
       "the join code names no pool"},
      {wf::test::join_code("------------------------------------"),
       "the join code's pool could not name a membership"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(wf::test::run_memberships_command("guest_pool_join",
                                                {{"code", row.code}, {"label", nullptr}})
                  .error(),
              row.error)
        << row.code.substr(0, 40);
  }
  // Neither program ran and the memberships directory was never made, so a bad code leaves no
  // trace on disk.
  EXPECT_TRUE(m.programs.journal().empty());
  EXPECT_FALSE(fs::exists(m.home.personal_dir() / "memberships"));

  // "=" ends the text: what follows it is never read.
  EXPECT_EQ(join_code_pool(code + "=*not base64*").value(), std::string(pool_id));
}

TEST_F(Joins, ARefusedGuestJoinNamesTheAgentsWordsWithoutTheCodeAndLeavesNoRoot) {
  // The agent's error text repeats the code, and the answer is shown to the user, so the code has
  // to be replaced while the rest, with its line feed, is passed on.
  m.programs.answer(Program::agent, 3, "", "could not enrol " + code + ": hub said no\n");
  auto answer =
      wf::test::run_memberships_command("guest_pool_join", {{"code", code}, {"label", nullptr}});
  EXPECT_EQ(answer.error(), "the guest join was refused: could not enrol [join code]: hub said no\n");
  EXPECT_FALSE(fs::exists(root_of("guest-0a1b2c3d")));
  EXPECT_TRUE(m.ids().empty());
}

TEST_F(Joins, AJoinThatFailsHalfWayIsTriedAgainAndSucceeds) {
  // The agent enrols and writes its identity, then prints no receipt: the root goes with it, so
  // no identity is left without an entry.
  m.programs.answer(Program::agent, 0, "enrolled\n");
  auto first =
      wf::test::run_memberships_command("guest_pool_join", {{"code", code}, {"label", "Ada"}});
  EXPECT_EQ(first.error(), "the join ceremony printed no receipt");
  EXPECT_FALSE(fs::exists(root_of("guest-0a1b2c3d")));
  EXPECT_TRUE(m.ids().empty());

  // This receipt has no node id or CA path; a guest citizenship and a hub address are enough for a
  // join.
  agent_answers(Value{{"citizenship", "guest"}, {"controlPlaneUrl", "https://friend.example"}});
  auto second =
      wf::test::run_memberships_command("guest_pool_join", {{"code", code}, {"label", "Ada"}});
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->at("label"), "Ada");
  EXPECT_EQ(m.ids(), (Lines{"guest-0a1b2c3d"}));
  // Two agent runs but one activation: the first attempt stopped before it had anything to
  // activate.
  EXPECT_EQ(m.programs.journal(),
            (Lines{"agent join", "agent join", "activate --membership guest-0a1b2c3d"}));
}

// Two taps on Join: the second join waits until the first has ended, then finds the membership
// the first recorded, so it never runs a second agent in the same root (whose failure would take
// away the identity the first one registered).
TEST_F(Joins, TwoJoinsStartedTogetherRunOneAfterTheOther) {
  // These two files let the test and the agent process signal each other: the agent adds a line to
  // the first when it starts and waits for the second to appear.
  const fs::path started = m.home.root() / "agents-started";
  const fs::path release = m.home.root() / "release-the-agent";
  // The agent writes its identity, notes that it runs, and holds until the test lets it go.
  m.programs.also_runs(Program::agent,
                       "echo '{}' > \"$ZELPH_AGENT_STATE_PATH\"\n"
                       "echo started >> '" + started.string() + "'\n"
                       "i=0; while [ ! -e '" + release.string() + "' ] && [ $i -lt 600 ]; do "
                       "sleep 0.05; i=$((i+1)); done\n");
  auto agents_started = [&]() -> long {
    // Before the first agent has started there is no file to read, which counts as zero agents.
    if (!fs::exists(started)) return 0;
    const std::string lines = wf::test::read_file(started);
    return std::count(lines.begin(), lines.end(), '\n');
  };
  // Polls for up to 2000 turns of 10 ms, about 20 s, and asks once more at the end, so the result
  // is the state at return and not at the last sleep.
  auto wait_until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };

  // Both start as failures because the threads fill them in later; a thread that never got that
  // far would then be seen as a failed join.
  wf::Result<Value> first = wf::fail("not run");
  wf::Result<Value> second = wf::fail("not run");
  std::thread one([&] {
    first =
        wf::test::run_memberships_command("guest_pool_join", {{"code", code}, {"label", "Ada"}});
  });
  // The second join may start only once the first agent is known to run, since otherwise either of
  // them could be the one that wins.
  ASSERT_TRUE(wait_until([&] { return agents_started() == 1; })) << "the first agent never ran";
  std::thread two([&] {
    second =
        wf::test::run_memberships_command("guest_pool_join", {{"code", code}, {"label", "Ada"}});
  });
  // Ends on either outcome, a second agent running or one join waiting for its turn. The result is
  // not needed, as the two checks that follow tell which it was.
  wait_until([&] { return agents_started() > 1 || membership_ceremonies().waiting() == 1; });
  EXPECT_EQ(agents_started(), 1) << "a second agent ran beside the first";
  EXPECT_EQ(membership_ceremonies().waiting(), 1u);

  // Letting the agent go is what allows both threads to end. The results may be read only after
  // both joins, because until then the threads may still be writing them.
  wf::test::write_file(release, "");
  one.join();
  two.join();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(second.error(), "this machine already holds a membership in that pool; leave it first");
  // One agent and one activation for two joins: the second looked in the registry again after its
  // turn came and stopped there.
  EXPECT_EQ(m.programs.journal(), (Lines{"agent join", "activate --membership guest-0a1b2c3d"}));
  EXPECT_TRUE(fs::exists(root_of("guest-0a1b2c3d") / "identity.json"));
  EXPECT_EQ(m.ids(), (Lines{"guest-0a1b2c3d"}));
}

// While a join's agent runs (it has no time limit), a join or leave that can be refused from
// what it was given and what the registry holds is refused at once, not after that ceremony.
TEST_F(Joins, RefusalsThatNeedNoTurnAreAnsweredWhileAnotherCeremonyRuns) {
  const fs::path started = m.home.root() / "joins-refusals-started";
  const fs::path release = m.home.root() / "joins-refusals-release";
  // Here the agent may hold for 1200 turns of 0.05 s, about 60 s, which outlasts the 30 s that a
  // refusal is given below.
  m.programs.also_runs(Program::agent,
                       "echo started > '" + started.string() + "'\n"
                       "i=0; while [ ! -e '" + release.string() + "' ] && [ $i -lt 1200 ]; do "
                       "sleep 0.05; i=$((i+1)); done\n");
  // These entries give the refusals something to find: the first makes a code for pool 11111111 a
  // duplicate, and the second makes leaving "public" a question of kind and not of an unknown
  // name.
  m.record(m.entry("guest-11111111", "guest"));
  m.record(m.entry("public", "worker"));
  // The async policy forces a thread of its own; a deferred task would not start until get() was
  // called, and no agent would ever be running.
  std::future<wf::Result<Value>> running = std::async(std::launch::async, [&] {
    return wf::test::run_memberships_command("guest_pool_join", {{"code", code}, {"label", "Ada"}});
  });
  for (int i = 0; i < 2000 && !fs::exists(started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(started)) << "the first agent never ran";

  struct Row {
    const char* command;
    Value args;
    std::string refusal;
  };
  // No fake daemon listens on the home socket in this test, so the Lunderby join fails when it
  // asks for its document. The rest of that message depends on the system, which is why the rows
  // are compared by their beginning.
  const std::vector<Row> rows = {
      {"guest_pool_join", {{"code", "not a join code"}, {"label", nullptr}},
       "paste the join code exactly as the host's screen showed it"},
      {"guest_pool_join", {{"code", wf::test::join_code("11111111-0000-4000-8000-000000000000")},
                           {"label", nullptr}},
       "this machine already holds a membership in that pool; leave it first"},
      {"guest_pool_leave", {{"id", "guest-22222222"}}, "no membership named guest-22222222"},
      {"guest_pool_leave", {{"id", "Guest"}}, "the membership id must be a short lowercase word"},
      {"guest_pool_leave", {{"id", "public"}},
       "only a guest membership leaves this way; The Lunderby has its own button"},
      {"public_pool_join", Value::object(), "the daemon control socket is unreachable: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " " + row.args.dump());
    // Run on its own thread so that a refusal stuck behind the ceremony shows up as a timeout here
    // and does not hang the test.
    auto answer = std::async(std::launch::async, [&] {
      return wf::test::run_memberships_command(row.command, row.args);
    });
    // The agent is released before leaving because a future from std::async blocks in its
    // destructor until its task has ended.
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      wf::test::write_file(release, "");  // lets the suite end
      FAIL() << "the refusal waited for the running join";
    }
    auto got = answer.get();
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().starts_with(row.refusal)) << got.error();
  }
  // A count of zero shows that none of the refused commands is still queued for a turn.
  EXPECT_EQ(membership_ceremonies().waiting(), 0u);

  // Only now may the long join finish; its success shows that the refusals beside it did not
  // disturb it.
  wf::test::write_file(release, "");
  auto first = running.get();
  ASSERT_TRUE(first.has_value()) << first.error();
}

// Without a Lunderby membership the Lunderby's leave has nothing to wait for either.
TEST_F(Joins, TheLunderbysLeaveWithoutAMembershipIsRefusedAtOnce) {
  // A ceremony that runs.
  std::optional<wf::TakingTurns::Turn> turn(membership_ceremonies().wait_for_turn());
  // The turn is held by the test itself, so no agent process is needed. A leave that queued for
  // its turn could not finish before the reset below.
  auto answer = std::async(std::launch::async, [] {
    return wf::test::run_memberships_command("public_pool_leave");
  });
  const bool at_once = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // The turn is given up before get() is called. Had the leave been waiting for it, get() would
  // otherwise block for ever; this way the test ends and reports it.
  turn.reset();
  EXPECT_TRUE(at_once) << "the refusal waited for the running ceremony";
  EXPECT_EQ(answer.get().error(), "no membership named public");
}

TEST_F(Joins, AFailedActivationLeavesAMembershipThatTheLeaveTakesAway) {
  // Unlike a refused agent run, a failed activation comes after the enrollment has been recorded,
  // so entry and root both stay.
  m.programs.answer(Program::activate, 1, "", "no unit\n");
  auto answer =
      wf::test::run_memberships_command("guest_pool_join", {{"code", code}, {"label", nullptr}});
  EXPECT_EQ(answer.error(), "the membership tool refused: no unit\n");
  EXPECT_EQ(m.ids(), (Lines{"guest-0a1b2c3d"}));
  // The membership was never activated, yet the ordinary leave must still remove its entry and its
  // root, which clears the way for a new join.
  auto left = wf::test::run_memberships_command("guest_pool_leave", {{"id", "guest-0a1b2c3d"}});
  ASSERT_TRUE(left.has_value()) << left.error();
  EXPECT_TRUE(m.ids().empty());
  EXPECT_FALSE(fs::exists(root_of("guest-0a1b2c3d")));
}

// A new guest ranks above the worker, and the worker learned its list of higher sockets at
// activation. It therefore has to be activated again, after the guest, to learn of the new socket.
TEST_F(Joins, AGuestJoinRenewsTheLunderbyWorkerBelowTheNewGuest) {
  auto worker = m.entry("public", "worker");
  worker.hubUrl = "https://lunderby.example";
  m.record(worker);
  auto answer =
      wf::test::run_memberships_command("guest_pool_join", {{"code", code}, {"label", nullptr}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->at("publicWorkerReactivated"), (Value{{"status", "activated"}}));
  // The last activation is the worker's renewal; the guest's own came before it. The list is
  // separated by commas, with the home first and the guest after it.
  auto renewal = m.programs.runs(Program::activate).back();
  EXPECT_EQ(renewal.args, (Lines{"--membership", "public"}));
  EXPECT_EQ(env_or_unset(renewal.env, "ZELPH_HIGHER_MEMBERSHIP_SOCKET_PATHS"),
            m.home_socket() + "," + *membership_socket_path("guest-0a1b2c3d"));
}

// Adds a daemon on the home socket, which hands out the join document. The hub address and the CA
// choice come from that document, so the agent's receipt is cut down to a node id.
class Lunderby : public Joins {
 protected:
  void SetUp() override {
    // The base has to run first: it installs the script that writes the identity, and its full
    // guest receipt is then replaced by the short one.
    Joins::SetUp();
    agent_answers(Value{{"nodeId", "w-1"}});
  }
  FakeAgent daemon{m.home_socket()};
};

TEST_F(Lunderby, AnOpenLunderbyIsJoinedAsAWorkerAndRecorded) {
  // The document's code has white space around it, and the agent must receive it trimmed, as with
  // a pasted guest code.
  daemon.on("membership-join-document",
            AgentAnswer::json(Value{{"status", "available"}, {"joinCode", "  lunderby-secret \n"},
                                    {"hubOrigin", "https://lunderby.example"}, {"caPinned", true}}));
  auto answer = wf::test::run_memberships_command("public_pool_join");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const fs::path root = root_of("public");
  EXPECT_EQ(*answer, (Value{{"activated", {{"status", "activated"}}},
                            {"caPinned", true},
                            {"citizenship", "worker"},
                            {"hubOrigin", "https://lunderby.example"},
                            {"membershipId", "public"},
                            {"nodeId", "w-1"},
                            {"socketPath", *membership_socket_path("public")},
                            {"status", "joined"}}));
  // The request is compared whole, so it may carry no member beyond the schema version and the
  // verb.
  EXPECT_EQ(daemon.requests()[0].parsed,
            (Value{{"schemaVersion", "zelph.agent-control/1"}, {"verb", "membership-join-document"}}));
  auto join = m.programs.runs(Program::agent).at(0);
  EXPECT_EQ(join.input, "lunderby-secret\n");
  EXPECT_EQ(env_or_unset(join.env, "ZELPH_MEMBERSHIP_CITIZENSHIP"), "worker");
  auto entry = membership("public");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->label, "The Lunderby");
  // The receipt names no CA path, so with "caPinned" true the entry records the file under the
  // membership's own root, and the activation is given the same path.
  EXPECT_EQ(entry->caPath, (root / "hub-ca.pem").string());
  EXPECT_EQ(env_or_unset(m.programs.runs(Program::activate).at(0).env, "ZELPH_TLS_CA_PATH"),
            (root / "hub-ca.pem").string());

  // Asked again, the daemon is asked first, then the membership refuses.
  EXPECT_EQ(wf::test::run_memberships_command("public_pool_join").error(),
            "this machine already holds a Lunderby membership");
  // The second request shows that the daemon was asked again before the existing membership was
  // noticed.
  EXPECT_EQ(daemon.requests().size(), 2u);

  // And the leave takes it away whole.
  daemon.on("shutdown", AgentAnswer::ok());
  auto left = wf::test::run_memberships_command("public_pool_leave");
  ASSERT_TRUE(left.has_value()) << left.error();
  EXPECT_FALSE(membership("public"));
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(Lunderby, JoinDocumentsAreJudgedBeforeAnythingIsWritten) {
  struct Row {
    const char* what;
    Value document;
    std::string error;  // empty: a success answer, checked against `answer`
    Value answer;
  };
  // Only the status "available" opens the way to a join. Refused, waitlisted or missing, the
  // status gives a successful "not-open" answer, with the daemon's sentence passed through
  // whatever its type or a stock one filled in. An open document without a code or hub is an error
  // instead.
  const std::vector<Row> rows = {
      {"refused without a sentence", Value{{"status", "refused"}, {"code", "closed"}}, "",
       Value{{"sentence", "The Lunderby has not opened yet."}, {"status", "not-open"}}},
      {"a sentence of any type", Value{{"status", "waitlist"}, {"sentence", {{"n", 3}}}}, "",
       Value{{"sentence", {{"n", 3}}}, {"status", "not-open"}}},
      {"an empty object", Value::object(), "",
       Value{{"sentence", "The Lunderby has not opened yet."}, {"status", "not-open"}}},
      {"open without a code", Value{{"status", "available"}, {"hubOrigin", "https://l"}},
       "the join document carried no code", nullptr},
      {"open without a hub", Value{{"status", "available"}, {"joinCode", "c"}},
       "the join document named no hub", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Replaces the previous row's document, so the one daemon serves the whole table.
    daemon.on("membership-join-document", AgentAnswer::json(row.document));
    auto answer = wf::test::run_memberships_command("public_pool_join");
    if (row.error.empty()) {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(*answer, row.answer);
    } else {
      EXPECT_EQ(answer.error(), row.error);
    }
  }
  // The table ran no agent and made no root, so the join below starts clean and its activation is
  // the first one recorded.
  EXPECT_TRUE(m.programs.journal().empty());
  EXPECT_FALSE(fs::exists(root_of("public")));

  // "true" as text is not true: no CA path is recorded or handed on.
  daemon.on("membership-join-document",
            AgentAnswer::json(Value{{"status", "available"}, {"joinCode", "c"},
                                    {"hubOrigin", "https://l"}, {"caPinned", "true"}}));
  auto answer = wf::test::run_memberships_command("public_pool_join");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->at("caPinned"), false);
  EXPECT_FALSE(membership("public")->caPath);
  EXPECT_EQ(env_or_unset(m.programs.runs(Program::activate).at(0).env, "ZELPH_TLS_CA_PATH"),
            "(unset)");
}

TEST_F(Lunderby, AnUnreachableDaemonIsAnErrorAndARefusedJoinCanBeTriedAgain) {
  // Stops the fixture's daemon so that nothing answers on the home socket.
  daemon.stop();
  auto unreachable = wf::test::run_memberships_command("public_pool_join");
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_TRUE(unreachable.error().starts_with("the daemon control socket is unreachable: "))
      << unreachable.error();

  // Takes over the path of the stopped daemon, as a restarted one would, and serves the rest of
  // the test.
  FakeAgent again{m.home_socket()};
  again.on("membership-join-document",
           AgentAnswer::json(Value{{"status", "available"}, {"joinCode", "sekrit-code"},
                                   {"hubOrigin", "https://l"}}));
  // The code stands inside quotation marks in the agent's words and must still be replaced there,
  // with the marks left in place.
  m.programs.answer(Program::agent, 1, "", "Error: \"sekrit-code was spent\"\n");
  EXPECT_EQ(wf::test::run_memberships_command("public_pool_join").error(),
            "the Lunderby join was refused: Error: \"[join code] was spent\"\n");
  EXPECT_FALSE(fs::exists(root_of("public"))) << "a refused join keeps no root to trip the retry";

  // A worker's receipt may be an empty object, as the hub is already known from the document. The
  // missing node id becomes null in the answer and stays unset in the registry.
  agent_answers(Value::object());
  auto answer = wf::test::run_memberships_command("public_pool_join");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(answer->at("nodeId").is_null());
  EXPECT_FALSE(membership("public")->joinedNodeId);
}

}  // namespace
