// The memberships list against membership daemons on their own sockets (fake daemons that answer,
// refuse, stay silent, answer garbage, or are not there), and the plaintext notice recorded in the
// registry file.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "dispatch/dispatcher.hpp"

#include "memberships/commands.hpp"
#include "memberships/listing.hpp"
#include "support/daemon_kit.hpp"
#include "support/fake_agent.hpp"
#include "support/membership_kit.hpp"
#include "support/table_command.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wf::memberships;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::FakeAgent;

// Keeps the order of the rows, which the tests compare with the order in the registry.
std::vector<std::string> ids_of(const Value& list) {
  std::vector<std::string> out;
  for (const auto& row : list.at("memberships")) out.push_back(row.at("id").get<std::string>());
  return out;
}

// Registry and sockets live in a MembershipHome of the test's own; a membership counts as running
// only if the test also starts a FakeAgent on its socket.
class MembershipsList : public ::testing::Test {
 protected:
  wf::test::MembershipHome m;
};

TEST_F(MembershipsList, EveryMembershipIsListedInRegistryOrderWithWhetherItsDaemonAnswered) {
  FakeAgent answering(m.socket_for("guest-1"));
  answering.on("status", AgentAnswer::ok({{"nodeId", "g1"}}));
  FakeAgent silent(m.socket_for("public"));
  silent.on("status", AgentAnswer::silence());
  FakeAgent refusing(m.socket_for("guest-2"));
  refusing.on("status", AgentAnswer::refused("policy_unreadable"));
  FakeAgent garbling(m.socket_for("guest-4"));
  garbling.on("status", AgentAnswer::line("the daemon is starting"));
  // guest-3 is recorded without a fake daemon, so nothing listens on its socket. The worker stands
  // second, which shows that the list keeps the registry's order and does not group by
  // citizenship.
  for (auto [id, citizenship] :
       std::vector<std::pair<const char*, const char*>>{{"guest-1", "guest"},
                                                        {"public", "worker"},
                                                        {"guest-2", "guest"},
                                                        {"guest-3", "guest"},
                                                        {"guest-4", "guest"}}) {
    m.record(m.entry(id, citizenship));
  }

  wf::test::RecordingLink link;
  // Shortens the real wait to 300 ms so the silent daemon does not hold up the test. The recorded
  // ask still carries the 2 seconds the listing requested, which is checked below.
  link.cut_waits_to(std::chrono::milliseconds(300));
  const Value list = memberships_list(link.link());

  EXPECT_EQ(list.at("schemaVersion"), "zelph.memberships/1");
  EXPECT_EQ(ids_of(list),
            (std::vector<std::string>{"guest-1", "public", "guest-2", "guest-3", "guest-4"}));
  std::vector<bool> reachable;
  for (const auto& row : list.at("memberships"))
    reachable.push_back(row.at("reachable").get<bool>());
  // A refusal is an answer; silence, no socket and a line that is not JSON are not.
  EXPECT_EQ(reachable, (std::vector<bool>{true, false, true, false, false}));

  // The daemons are asked together, so the asks arrive in any order: each once.
  auto asks = link.asks();
  // Must stop the test on a mismatch, since the loop below uses the same index for the asks and
  // for the listed rows.
  ASSERT_EQ(asks.size(), 5u);
  // Multisets compare without regard to order but still count repeats: with plain sets, a socket
  // asked twice would go unnoticed.
  std::multiset<std::string> asked;
  std::multiset<std::string> listed;
  for (std::size_t i = 0; i < asks.size(); ++i) {
    EXPECT_EQ(asks[i].verb, "status");
    EXPECT_EQ(asks[i].timeout.seconds, 2u);
    asked.insert(asks[i].socket);
    listed.insert(list.at("memberships")[i].at("socketPath").get<std::string>());
  }
  EXPECT_EQ(asked, listed);
  // Checked at the daemon's end as well, to pin what really arrives over the socket: one request
  // holding the schema tag and the verb, and nothing else.
  ASSERT_EQ(answering.requests().size(), 1u);
  EXPECT_EQ(answering.requests()[0].parsed,
            (Value{{"schemaVersion", "zelph.agent-control/1"}, {"verb", "status"}}));
}

// Each daemon answers only once the other one has been asked too: asked one after the other,
// the first would stay silent past its time-out and be listed as unreachable.
TEST_F(MembershipsList, TheDaemonsAreAskedTogether) {
  FakeAgent first(m.socket_for("guest-1"));
  FakeAgent second(m.socket_for("guest-2"));
  // Builds an answer for one daemon that depends on the other. Its wait of 10 s is longer than the
  // 2 s an ask is given, so a listing that asked in turn would time out on the first daemon before
  // the second was reached.
  auto once_both_asked = [](const FakeAgent& other) {
    return [&other](const wf::test::AgentRequest&) {
      if (!other.wait_for_requests(1, std::chrono::seconds(10))) return AgentAnswer::silence();
      return AgentAnswer::ok();
    };
  };
  first.on("status", once_both_asked(second));
  second.on("status", once_both_asked(first));
  m.record(m.entry("guest-1", "guest"));
  m.record(m.entry("guest-2", "guest"));

  auto list = wf::test::run_memberships_command("memberships_list");
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(ids_of(*list), (std::vector<std::string>{"guest-1", "guest-2"}));
  for (const auto& row : list->at("memberships")) EXPECT_EQ(row.at("reachable"), true) << row.at("id");
}

// Answers the dispatcher hands to a reply, kept until the test reads them.
struct HeldAnswers : wf::ReplySink {
  // Guards `answers`, since an answer may be delivered on a runtime thread while the test thread
  // counts or waits.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<wf::Result<Value>> answers;
  void deliver(wf::Result<Value> answer) override {
    {
      std::lock_guard lock(mutex);
      answers.push_back(std::move(answer));
    }
    // Notified after the lock is released, so a woken waiter can take the mutex straight away.
    arrived.notify_all();
  }
  // The number of answers at this moment, without waiting: the tests use it to tell a call
  // answered before dispatch returned from one still running.
  std::size_t count() {
    std::lock_guard lock(mutex);
    return answers.size();
  }
  // The condition is tested before sleeping, so answers that came before the call are not missed.
  // After 30 s it gives up and returns false instead of hanging the test.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(30), [&] { return answers.size() >= n; });
  }
};

// Two membership daemons that never answer: the page's reads of the list go on every 3 s, and the
// thread that hands the page's calls over is never the one that waits for the daemons.
TEST_F(MembershipsList, HungDaemonsNeverHoldTheThreadThatTakesThePagesCalls) {
  FakeAgent first(m.socket_for("guest-1"));
  FakeAgent second(m.socket_for("guest-2"));
  first.on("status", AgentAnswer::silence());
  second.on("status", AgentAnswer::silence());
  m.record(m.entry("guest-1", "guest"));
  m.record(m.entry("guest-2", "guest"));

  // The starter is built on the runtime and the dispatcher on the starter, so they are declared in
  // this order and destroyed in the reverse one.
  wf::TaskRuntime runtime;
  wf::dispatch::RuntimeStarter starter(runtime);
  const wf::dispatch::Dispatcher dispatcher(memberships_commands(), starter);
  auto lists = std::make_shared<HeldAnswers>();
  // Wraps a call the way the page makes it. The ASSERT inside a lambda leaves only the lambda, so
  // a failed dispatch is reported but the test runs on.
  auto call = [&](std::string name, Value args, std::shared_ptr<wf::ReplySink> sink) {
    wf::PageCall page_call{std::move(name), std::move(args), "", "main", wf::Reply(std::move(sink))};
    ASSERT_TRUE(dispatcher.dispatch(page_call));
  };

  call("memberships_list", Value::object(), lists);
  // The daemons stay silent, so a list read on this thread would have waited out their time-outs
  // and left its answer here by now. A count of 0 means dispatch returned first.
  EXPECT_EQ(lists->count(), 0u) << "the list was read on the calling thread";
  // Waits until both daemons hold an open ask, so that the calls below are really made while the
  // first read is stuck.
  ASSERT_TRUE(first.wait_for_requests(1, std::chrono::seconds(10)));
  ASSERT_TRUE(second.wait_for_requests(1, std::chrono::seconds(10)));
  // Meanwhile the page goes on: the next read of the list, and a call answered on the spot.
  call("memberships_list", Value::object(), lists);
  EXPECT_EQ(lists->count(), 0u);
  auto other = std::make_shared<HeldAnswers>();
  call("membership_notice_accept", Value{{"id", "guest-1"}}, other);
  // Checked without waiting: this command must have delivered its answer by the time dispatch
  // returned, even with two list reads pending.
  ASSERT_EQ(other->count(), 1u);
  EXPECT_TRUE(other->answers[0].has_value()) << other->answers[0].error();

  // Both reads end by themselves once the asks time out; hung daemons make rows unreachable, not
  // the list an error.
  ASSERT_TRUE(lists->wait_for(2));
  // Read without the mutex: two list calls were made and both answers are in, so no delivery can
  // still be changing the vector.
  for (const auto& answer : lists->answers) {
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(ids_of(*answer), (std::vector<std::string>{"guest-1", "guest-2"}));
    for (const auto& row : answer->at("memberships")) EXPECT_EQ(row.at("reachable"), false);
  }
}

TEST_F(MembershipsList, ARowHoldsTheEntrysKeysAndNeverTheDaemonsAnswer) {
  FakeAgent daemon(m.socket_for("guest-1"));
  // The answer carries a policy so that there is something to leak. The comparison of the whole
  // row below would fail if any of it were copied in.
  daemon.on("status", AgentAnswer::ok({{"policy", {{"enabled", true}}}}));
  auto guest = m.entry("guest-1", "guest");
  guest.joinedNodeId = "node-g1";
  // The tiers are given by position. The two leading true values must come out as shardHosting and
  // wasmBatch, the two false ones as native and serving.
  guest.guestProfile = GuestProfileView{GuestTiersView{true, true, false, false}, std::nullopt};
  m.record(guest);
  m.record(m.entry("public", "worker"));

  auto list = wf::test::run_memberships_command("memberships_list");
  ASSERT_TRUE(list.has_value()) << list.error();
  const Value& row = list->at("memberships")[0];
  // Compared as a whole object, so a key added to the row fails here just as a missing or changed
  // one does.
  EXPECT_EQ(row, (Value{{"id", "guest-1"},
                        {"citizenship", "guest"},
                        {"label", "guest-1's pool"},
                        {"hubUrl", "https://guest-1.example:8443"},
                        {"socketPath", guest.socketPath},
                        {"stateRoot", guest.stateRoot},
                        {"joinedAt", "2026-12-14T21:34:39Z"},
                        {"joinedNodeId", "node-g1"},
                        {"guestProfile",
                         {{"tiers",
                           {{"native", false},
                            {"serving", false},
                            {"shardHosting", true},
                            {"wasmBatch", true}}}}},
                        {"reachable", true},
                        {"launchAgentPath", (m.home.home() / ".config/systemd/user" /
                                             "wendlefax-agent-guest-1.service")
                                                .string()}}));
  // The worker's entry sets none of the optional fields. They must be left out of the row
  // entirely, not written as null.
  const Value& worker = list->at("memberships")[1];
  for (const char* absent :
       {"caPath", "joinedNodeId", "plaintextNoticeAcceptedAt", "guestProfile"}) {
    EXPECT_FALSE(worker.contains(absent)) << absent;
  }
  EXPECT_EQ(worker.at("reachable"), false);

  // The unit's path is built from HOME. Without it the list still succeeds and the key stays in
  // the row as null, unlike the optional entry fields, which are absent.
  m.home.unset_env("HOME");
  // Replaces the list that `row` and `worker` refer into, so neither may be used from here on.
  list = wf::test::run_memberships_command("memberships_list");
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->at("memberships")[0].at("launchAgentPath").is_null());
}

TEST_F(MembershipsList, ARegistryThatCannotBeReadListsNoMemberships) {
  // Even with no memberships the answer keeps its schema tag, and the call succeeds: a registry
  // that fails to read is not passed to the page as an error.
  const Value empty{{"memberships", Value::array()}, {"schemaVersion", "zelph.memberships/1"}};
  EXPECT_EQ(wf::test::run_memberships_command("memberships_list"), empty) << "no registry file";
  fs::create_directories(m.registry_file().parent_path());
  wf::test::write_file(m.registry_file(),
                       R"({"schemaVersion":"zelph.memberships/0","memberships":[]})");
  EXPECT_EQ(wf::test::run_memberships_command("memberships_list"), empty) << "another tag";
  // The file has to go first, because a directory cannot be created over an existing file.
  fs::remove(m.registry_file());
  fs::create_directories(m.registry_file());
  EXPECT_EQ(wf::test::run_memberships_command("memberships_list"), empty)
      << "a directory in its place";
}

// The registry's place taken by a file that holds far more than its size says: a process's
// environment under /proc reads as 200 KB and is looked at as 0 bytes. Only what the bound allows
// is read, through the one descriptor that was looked at, and the registry is refused as too large.
TEST_F(MembershipsList, ARegistryReplacedByALargeFileIsReadNoFurtherThanTheBound) {
  // Linux limits a single environment string to 128 KB, so the bulk is split over two. Each is 9 +
  // 100,000 characters and a closing zero byte, together 200,020 bytes, about three times the
  // bound of 65,536.
  std::string big_a = "WF_BIG_A=" + std::string(100'000, 'a');
  std::string big_b = "WF_BIG_B=" + std::string(100'000, 'b');
  // Built before the fork so the child has nothing to allocate between fork and exec. The array
  // points into the two strings, which must outlive it, and ends with the null pointer that execle
  // expects.
  std::vector<char*> envp{big_a.data(), big_b.data(), nullptr};
  int ready[2];
  int hold[2];
  // Only the child's standard streams stay open in it: its input ends when the test closes its
  // own end.
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  // This pipe becomes the child's input. Its shell blocks in `read line` until the test closes the
  // writing end, which keeps the process, and so its /proc entry, alive for the read.
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(ready[1], 1);
    ::dup2(hold[0], 0);
    ::execle("/bin/sh", "sh", "-c", "echo ready; read line", static_cast<char*>(nullptr),
             envp.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  // Six bytes are "ready" and its newline. Waiting for them ensures the exec has happened, since
  // before it /proc would show the environment inherited from the test. If the exec fails, the
  // child exits, the pipe closes and the read returns 0.
  char said[6] = {};
  ASSERT_EQ(::read(ready[0], said, 6), 6) << "the child never started";
  ::close(ready[0]);

  fs::create_directories(m.registry_file().parent_path());
  // The link puts the child's environment under the registry's name, so the reader meets it
  // through its usual path.
  fs::create_symlink("/proc/" + std::to_string(child) + "/environ", m.registry_file());
  // Has to run before the child's input is closed: once the shell ends, its environment can no
  // longer be read. The result is checked after the child is reaped, so a failed check leaves no
  // process behind.
  auto registry = read_registry();
  ::close(hold[1]);
  ::waitpid(child, nullptr, 0);

  ASSERT_FALSE(registry.has_value());
  EXPECT_EQ(registry.error(), "the memberships list is not a file of at most 65536 bytes");
  // The link is removed first, since writing through it would aim at the /proc file instead of
  // creating a regular one.
  fs::remove(m.registry_file());
  // One byte over the bound of 65,536, this time in a plain file that reports its true size. It
  // gets the same words, so the size is judged before the blanks could fail as JSON.
  wf::test::write_file(m.registry_file(), std::string(65537, ' '));
  EXPECT_EQ(read_registry().error(), "the memberships list is not a file of at most 65536 bytes");
  EXPECT_EQ(wf::test::run_memberships_command("memberships_list"),
            (Value{{"memberships", Value::array()}, {"schemaVersion", "zelph.memberships/1"}}));
}

class PlaintextNotice : public ::testing::Test {
 protected:
  wf::test::MembershipHome m;
  // Declared after `m`, which supplies its socket path. It is given no answers, because the tests
  // use it to show that nothing is asked.
  FakeAgent daemon{m.socket_for("guest-1")};

  void SetUp() override {
    m.record(m.entry("guest-1", "guest"));
    m.record(m.entry("public", "worker"));
  }
  // Reads the time back through the registry and not from the command's answer. nullopt stands
  // both for a missing entry and for an entry without a time.
  std::optional<std::string> accepted_in_file(std::string_view id) const {
    auto entry = membership(id);
    return entry ? entry->plaintextNoticeAcceptedAt : std::nullopt;
  }
};

TEST_F(PlaintextNotice, IsRecordedOnceAndAskingAgainAnswersTheFirstTime) {
  auto first = wf::test::run_memberships_command("membership_notice_accept", {{"id", "guest-1"}});
  ASSERT_TRUE(first.has_value()) << first.error();
  // The clock is not under the test's control, so the time is taken from the answer, checked for
  // its form (UTC, whole seconds), and then expected unchanged in the file.
  const std::string at = first->at("plaintextNoticeAcceptedAt").get<std::string>();
  EXPECT_TRUE(std::regex_match(at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << at;
  EXPECT_EQ(*first, (Value{{"membershipId", "guest-1"}, {"plaintextNoticeAcceptedAt", at}}));
  EXPECT_EQ(accepted_in_file("guest-1"), at);
  EXPECT_EQ(accepted_in_file("public"), std::nullopt);

  // An earlier time in the file stands, whatever the clock says now.
  auto earlier = *membership("guest-1");
  // A date long past cannot be confused with one taken from the clock now, so a second acceptance
  // that overwrote it would show.
  earlier.plaintextNoticeAcceptedAt = "2020-01-02T03:04:05Z";
  m.record(earlier);
  auto again = wf::test::run_memberships_command("membership_notice_accept", {{"id", "guest-1"}});
  EXPECT_EQ(again, (Value{{"membershipId", "guest-1"},
                          {"plaintextNoticeAcceptedAt", "2020-01-02T03:04:05Z"}}));
  EXPECT_EQ(accepted_in_file("guest-1"), "2020-01-02T03:04:05Z");
  // SetUp recorded guest-1 first. Rewriting its entry has moved it behind the worker, and each id
  // still occurs once.
  EXPECT_EQ(m.ids(), (std::vector<std::string>{"public", "guest-1"}));
  EXPECT_TRUE(daemon.requests().empty()) << "the notice never asks the membership's daemon";
}

TEST_F(PlaintextNotice, IsRefusedForAnythingButAGuestMembershipLeavingTheFileAsItWas) {
  // The raw bytes are kept, so that even a rewrite with the same meaning but another layout would
  // be noticed at the end.
  const std::string before = wf::test::read_file(m.registry_file());
  struct Case {
    Value args;
    std::string words;
  };
  // The ids fail for different reasons: public exists but is a worker, Guest-1 has a capital, 33
  // letters are too long, and guest-9 is well formed but not recorded. A call with no id at all is
  // turned away for its arguments, in words that name the command and the key.
  const std::vector<Case> cases{
      {{{"id", "public"}}, "the plaintext notice is a guest membership's tap"},
      {{{"id", "Guest-1"}}, "the membership id must be a short lowercase word"},
      {{{"id", std::string(33, 'g')}}, "the membership id must be a short lowercase word"},
      {{{"id", "guest-9"}}, "no membership named guest-9"},
      {Value::object(),
       "invalid args `id` for command `membership_notice_accept`: command "
       "membership_notice_accept missing required key id"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wf::test::run_memberships_command("membership_notice_accept", c.args),
              wf::fail(c.words))
        << c.args;
  EXPECT_EQ(wf::test::read_file(m.registry_file()), before);
}

TEST_F(PlaintextNotice, AFailedWriteAnswersTheWritersWordsAndRecordsNothing) {
  // A directory occupies the name under which the new registry is staged, so the staging file
  // cannot be opened. Unlike removed write permission, this also fails for a test run as root.
  fs::create_directories(m.registry_file().string() + ".next");
  auto answer = wf::test::run_memberships_command("membership_notice_accept", {{"id", "guest-1"}});
  ASSERT_FALSE(answer.has_value());
  // Only the opening words are compared, as the rest gives the cause of the failed write.
  EXPECT_TRUE(answer.error().starts_with("could not stage the memberships registry: "))
      << answer.error();
  // The registry itself is still readable and without a time: a write that fails while staging
  // leaves the old file in place.
  EXPECT_EQ(accepted_in_file("guest-1"), std::nullopt);
}

}  // namespace
