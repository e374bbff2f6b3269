// The pool ceremony guard in real processes: wendlefax-invoke with --lock claims the one-app
// lock as the application does, and its test commands take the guard through the real
// dispatcher and task runtime. A second wendlefax-invoke with --lock plays the second copy.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/app_lock.hpp"
#include "support/invoke_tool.hpp"
#include "support/temp_home.hpp"

namespace {

using wf::test::InvokeProcess;

// The refusals as JSON strings, the way the tool prints them.
const std::string busy =
    "\"pool_ceremony_busy: another create, join, activation, deactivation or start of six digits "
    "is running on this machine; wait for it to finish\"";
const std::string not_sole =
    "\"pool_ceremony_not_sole: the lock file of this app was replaced and another Wendlefax "
    "already holds it, so this copy is no longer the only one; quit this copy and use the "
    "running app\"";

bool locked_by_someone(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return taken;
}

class PoolCeremonyProcessTest : public ::testing::Test {
 protected:
  wf::test::TempHome home;
  // The lock file of this user, where the invoked process claims it.
  std::filesystem::path lock_file = wf::app_lock::lock_path();
};

TEST_F(PoolCeremonyProcessTest, TwoRacingCeremoniesLetExactlyOneProceed) {
  // Each proceeding ceremony keeps its guard (in its slot) until the process ends, so the
  // loser cannot have come after the winner finished: whichever order the two tasks run in,
  // one proceeds and one is refused.
  InvokeProcess process({"--test-table", "--lock", "--script", "-"});
  process.send(R"({"command":"test_ceremony_hold","args":{"slot":"a"},"id":"a","nowait":true})");
  process.send(R"({"command":"test_ceremony_hold","args":{"slot":"b"},"id":"b","nowait":true})");
  process.close_input();
  auto lines = process.rest();
  EXPECT_EQ(process.wait(), 0);
  ASSERT_EQ(lines.size(), 2u);
  std::multiset<std::string> answers;
  for (auto& line : lines) {
    // Drop the id: either call may win.
    answers.insert(line.substr(line.find(',') + 1));
  }
  EXPECT_EQ(answers, (std::multiset<std::string>{R"("ok":{"proceeded":true}})",
                                                  R"("error":)" + busy + "}"}));
}

TEST_F(PoolCeremonyProcessTest, ARefusedCeremonyLeavesTheRunningOneAndTheNextProceeds) {
  auto run = wf::test::run_invoke({"--test-table", "--lock", "--script", "-"}, R"(
{"command":"test_ceremony_hold","args":{"slot":"first"}}
{"command":"test_ceremony_hold","args":{"slot":"second"}}
{"command":"test_ceremony_flag"}
{"command":"test_ceremony_drop","args":{"slot":"second"}}
{"command":"test_ceremony_flag"}
{"command":"test_ceremony_drop","args":{"slot":"first"}}
{"command":"test_ceremony_flag"}
{"command":"test_ceremony_hold","args":{"ms":1}}
{"command":"test_ceremony_flag"}
)");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           R"({"ok":{"proceeded":true}})",
                           R"({"error":)" + busy + "}",
                           R"({"ok":{"inFlight":true}})",
                           R"({"ok":{"dropped":false}})",
                           R"({"ok":{"inFlight":true}})",
                           R"({"ok":{"dropped":true}})",
                           R"({"ok":{"inFlight":false}})",
                           R"({"ok":{"proceeded":true}})",
                           R"({"ok":{"inFlight":false}})",
                       }));
}

TEST_F(PoolCeremonyProcessTest, ReplacedLockFileHeldByAnotherCopyRefusesAndClearsTheFlag) {
  InvokeProcess first({"--test-table", "--lock", "--script", "-"});
  first.send(R"({"command":"test_ceremony_flag"})");
  ASSERT_EQ(first.next_line(), R"({"ok":{"inFlight":false}})");
  ASSERT_TRUE(locked_by_someone(lock_file));

  std::filesystem::remove(lock_file);
  InvokeProcess second({"--test-table", "--lock", "--script", "-"});
  // Its first answer means it has claimed the new file.
  second.send(R"({"command":"test_ceremony_flag"})");
  ASSERT_EQ(second.next_line(), R"({"ok":{"inFlight":false}})");
  ASSERT_TRUE(locked_by_someone(lock_file));

  for (int i = 0; i < 2; ++i) {
    first.send(R"({"command":"test_ceremony_hold","args":{"ms":1}})");
    EXPECT_EQ(first.next_line(), R"({"error":)" + not_sole + "}");
    first.send(R"({"command":"test_ceremony_flag"})");
    EXPECT_EQ(first.next_line(), R"({"ok":{"inFlight":false}})");
  }
  // The copy that holds the new file runs its ceremonies.
  second.send(R"({"command":"test_ceremony_hold","args":{"ms":1}})");
  EXPECT_EQ(second.next_line(), R"({"ok":{"proceeded":true}})");

  first.close_input();
  second.close_input();
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);
}

TEST_F(PoolCeremonyProcessTest, DeletedLockFileWithNoOtherCopyIsClaimedAgain) {
  InvokeProcess process({"--test-table", "--lock", "--script", "-"});
  process.send(R"({"command":"test_ceremony_flag"})");
  ASSERT_EQ(process.next_line(), R"({"ok":{"inFlight":false}})");
  std::filesystem::remove(lock_file);
  ASSERT_FALSE(std::filesystem::exists(lock_file));

  process.send(R"({"command":"test_ceremony_hold","args":{"ms":1}})");
  EXPECT_EQ(process.next_line(), R"({"ok":{"proceeded":true}})");
  // The file is back, and this copy holds it.
  EXPECT_TRUE(std::filesystem::exists(lock_file));
  EXPECT_TRUE(locked_by_someone(lock_file));
  process.send(R"({"command":"test_ceremony_hold","args":{"ms":1}})");
  EXPECT_EQ(process.next_line(), R"({"ok":{"proceeded":true}})");

  process.close_input();
  EXPECT_EQ(process.wait(), 0);
  // The lock ends with the process.
  EXPECT_FALSE(locked_by_someone(lock_file));
}

TEST_F(PoolCeremonyProcessTest, WithoutTheLockAnotherCopyDoesNotCount) {
  // A process without --lock holds no lock file, so a copy holding one does not refuse it.
  InvokeProcess holder({"--test-table", "--lock", "--script", "-"});
  holder.send(R"({"command":"test_ceremony_flag"})");
  ASSERT_EQ(holder.next_line(), R"({"ok":{"inFlight":false}})");
  auto run = wf::test::run_invoke({"--test-table", "test_ceremony_hold", R"({"ms":1})"});
  EXPECT_EQ(run.lines, std::vector<std::string>{R"({"ok":{"proceeded":true}})"});
  holder.close_input();
  EXPECT_EQ(holder.wait(), 0);
}

}  // namespace
