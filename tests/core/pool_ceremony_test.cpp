// The pool ceremony guard inside one process: one ceremony at a time, the flag on every way
// out, and the lock file checks against the held lock (another holder of the lock file is an
// open file description of its own, as a second copy of the application has).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <variant>

#include "core/app_lock.hpp"
#include "core/busy_flags.hpp"
#include "core/pool_ceremony.hpp"
#include "support/temp_home.hpp"

namespace {

namespace app_lock = wf::app_lock;
using wf::POOL_CEREMONY_IN_FLIGHT;
using wf::PoolCeremony;

ino_t inode_of_fd(int fd) {
  struct stat st {};
  EXPECT_EQ(::fstat(fd, &st), 0);
  return st.st_ino;
}

ino_t inode_at(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ino;
}

class PoolCeremonyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(POOL_CEREMONY_IN_FLIGHT.load());
    std::lock_guard lock(app_lock::HELD.mutex);
    app_lock::HELD.lock.reset();
  }
  void TearDown() override {
    std::lock_guard lock(app_lock::HELD.mutex);
    app_lock::HELD.lock.reset();
    EXPECT_FALSE(POOL_CEREMONY_IN_FLIGHT.load());
  }

  // Claims the lock file as start-up does and keeps it in HELD.
  void hold_the_lock() {
    auto claim = app_lock::claim(path, 0);
    ASSERT_TRUE(std::holds_alternative<app_lock::Held>(claim));
    std::lock_guard lock(app_lock::HELD.mutex);
    app_lock::HELD.lock = std::move(std::get<app_lock::Held>(claim));
  }
  int held_fd() {
    std::lock_guard lock(app_lock::HELD.mutex);
    return app_lock::HELD.lock ? app_lock::HELD.lock->fd() : -1;
  }

  wf::test::TempHome home;
  // The lock file of this user, where start-up claims it.
  std::filesystem::path path = app_lock::lock_path();
};

TEST_F(PoolCeremonyTest, OneAtATimeAndTheFlagFollowsTheGuard) {
  hold_the_lock();
  auto first = PoolCeremony::begin();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(POOL_CEREMONY_IN_FLIGHT.load());

  auto second = PoolCeremony::begin();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(),
            "pool_ceremony_busy: another create, join, activation, deactivation or start of six "
            "digits is running on this machine; wait for it to finish");
  // The refusal leaves the running ceremony's flag alone.
  EXPECT_TRUE(POOL_CEREMONY_IN_FLIGHT.load());

  // Moving the guard keeps one ceremony; ending it on another thread clears the flag.
  std::optional<PoolCeremony> moved(std::move(*first));
  first = wf::fail("moved away");
  EXPECT_TRUE(POOL_CEREMONY_IN_FLIGHT.load());
  std::thread([guard = std::move(*moved)]() mutable { PoolCeremony ending = std::move(guard); })
      .join();
  moved.reset();
  EXPECT_FALSE(POOL_CEREMONY_IN_FLIGHT.load());

  auto third = PoolCeremony::begin();
  EXPECT_TRUE(third.has_value());
}

TEST_F(PoolCeremonyTest, RacingBeginsLetExactlyOneProceed) {
  for (int round = 0; round < 50; ++round) {
    std::optional<wf::Result<PoolCeremony>> a;
    std::optional<wf::Result<PoolCeremony>> b;
    std::thread ta([&] { a.emplace(PoolCeremony::begin()); });
    std::thread tb([&] { b.emplace(PoolCeremony::begin()); });
    ta.join();
    tb.join();
    EXPECT_NE(a->has_value(), b->has_value()) << round;
  }
}

TEST_F(PoolCeremonyTest, WithoutTheOneAppGuardOnlyOneAtATimeApplies) {
  // No lock held and no lock file at all: nothing is claimed or created.
  {
    auto guard = PoolCeremony::begin();
    EXPECT_TRUE(guard.has_value());
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(held_fd(), -1);
}

TEST_F(PoolCeremonyTest, UnchangedLockFileIsNotClaimedAgain) {
  hold_the_lock();
  const int fd = held_fd();
  for (int i = 0; i < 2; ++i) {
    auto guard = PoolCeremony::begin();
    ASSERT_TRUE(guard.has_value());
  }
  EXPECT_EQ(held_fd(), fd);
}

TEST_F(PoolCeremonyTest, DeletedLockFileIsClaimedAgainOnce) {
  hold_the_lock();
  const ino_t old_inode = inode_of_fd(held_fd());
  std::filesystem::remove(path);
  {
    auto guard = PoolCeremony::begin();
    ASSERT_TRUE(guard.has_value()) << guard.error();
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  const int fd = held_fd();
  EXPECT_EQ(inode_of_fd(fd), inode_at(path));
  EXPECT_NE(inode_of_fd(fd), old_inode);
  // The new file is the held one now: the next ceremony proceeds without a new claim.
  {
    auto guard = PoolCeremony::begin();
    ASSERT_TRUE(guard.has_value());
  }
  EXPECT_EQ(held_fd(), fd);
}

TEST_F(PoolCeremonyTest, ReplacedLockFileHeldByAnotherCopyRefuses) {
  hold_the_lock();
  const int fd = held_fd();
  std::filesystem::remove(path);
  // The other copy claims the new file at the same path.
  auto other = app_lock::claim(path, 0);
  ASSERT_TRUE(std::holds_alternative<app_lock::Held>(other));

  for (int i = 0; i < 2; ++i) {
    auto guard = PoolCeremony::begin();
    ASSERT_FALSE(guard.has_value());
    EXPECT_EQ(guard.error(),
              "pool_ceremony_not_sole: the lock file of this app was replaced and another "
              "Wendlefax already holds it, so this copy is no longer the only one; quit this copy "
              "and use the running app");
    EXPECT_FALSE(POOL_CEREMONY_IN_FLIGHT.load());
    // The held lock stays as it was.
    EXPECT_EQ(held_fd(), fd);
  }
}

TEST_F(PoolCeremonyTest, ReplacedByAnotherFileThatNobodyHoldsIsTakenOver) {
  hold_the_lock();
  // Moved aside and replaced by a fresh file: same path, another inode.
  std::filesystem::rename(path, home.tmp_dir() / "moved-aside.lock");
  wf::test::write_file(path, "", 0600);
  auto guard = PoolCeremony::begin();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(inode_of_fd(held_fd()), inode_at(path));
}

TEST_F(PoolCeremonyTest, AClaimThatFailsForAnotherReasonLetsTheCeremonyRun) {
  // The lock file's directory itself is gone, so it cannot be created again.
  const auto dir = home.tmp_dir() / "sub";
  std::filesystem::create_directory(dir);
  path = dir / app_lock::lock_path().filename();
  hold_the_lock();
  const int fd = held_fd();
  std::filesystem::remove_all(dir);
  auto guard = PoolCeremony::begin();
  EXPECT_TRUE(guard.has_value());
  EXPECT_EQ(held_fd(), fd);
}

TEST(BusyFlagHold, SwapsOnceAndClearsOnEveryWayOut) {
  std::atomic<bool> flag{false};
  {
    auto hold = wf::BusyFlagHold::take(flag);
    ASSERT_TRUE(hold.has_value());
    EXPECT_TRUE(flag.load());
    EXPECT_FALSE(wf::BusyFlagHold::take(flag).has_value());
    EXPECT_TRUE(flag.load());
    wf::BusyFlagHold moved = std::move(*hold);
    hold.reset();
    EXPECT_TRUE(flag.load());
  }
  EXPECT_FALSE(flag.load());
  try {
    auto hold = wf::BusyFlagHold::take(flag);
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(flag.load());
}

}  // namespace
