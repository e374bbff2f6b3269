// The one-app lock: claiming, a lock held by another holder, waiting for it, the error texts,
// a link in the file's place, and where the lock file lives: each user's own.

#include <fcntl.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <variant>

#include "core/app_lock.hpp"
#include "support/temp_home.hpp"

namespace {

namespace app_lock = wf::app_lock;

// Another holder of the lock: an open file description of its own, as another process has.
struct OtherHolder {
  int fd;
  explicit OtherHolder(const std::filesystem::path& path)
      : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  ~OtherHolder() { release(); }
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Whether anyone holds the file's lock now.
bool locked_by_someone(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return taken;
}

class AppLockTest : public ::testing::Test {
 protected:
  wf::test::TempHome home;
  std::filesystem::path path = home.tmp_dir() / "lock-under-test.lock";
};

TEST_F(AppLockTest, ClaimCreatesThePrivateFileAndHoldsItUntilDropped) {
  {
    auto claim = app_lock::claim(path, 0);
    auto* held = std::get_if<app_lock::Held>(&claim);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->path(), path);
    EXPECT_EQ(wf::test::mode_of(path) & 0777, 0600u);
    EXPECT_TRUE(locked_by_someone(path));

    // A second claim in this process is another holder, as a second copy would be.
    auto second = app_lock::claim(path, 0);
    EXPECT_TRUE(std::holds_alternative<app_lock::HeldElsewhere>(second));
  }
  EXPECT_FALSE(locked_by_someone(path));
  // The file stays; it is never removed.
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(AppLockTest, ClaimKeepsWhatTheFileHolds) {
  wf::test::write_file(path, "left by an earlier copy", 0644);
  auto claim = app_lock::claim(path, 0);
  ASSERT_TRUE(std::holds_alternative<app_lock::Held>(claim));
  EXPECT_EQ(wf::test::read_file(path), "left by an earlier copy");
  EXPECT_EQ(wf::test::mode_of(path) & 0777, 0644u);
}

TEST_F(AppLockTest, HeldElsewhereWhenTheWaitRunsOut) {
  OtherHolder other(path);
  for (unsigned wait : {0u, 1u}) {
    auto claim = app_lock::claim(path, wait);
    EXPECT_TRUE(std::holds_alternative<app_lock::HeldElsewhere>(claim)) << wait;
  }
}

TEST_F(AppLockTest, ClaimTakesTheLockWhenReleasedDuringTheWait) {
  OtherHolder other(path);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.release();
  });
  auto claim = app_lock::claim(path, 5);
  release.join();
  EXPECT_TRUE(std::holds_alternative<app_lock::Held>(claim));
}

TEST_F(AppLockTest, OpenFailuresNameThePathAndTheSystemError) {
  struct Case {
    std::filesystem::path path;
    std::string text;
  };
  const Case cases[] = {
      {home.tmp_dir(), home.tmp_dir().string() + ": Is a directory (os error 21)"},
      {home.tmp_dir() / "missing" / "x.lock",
       (home.tmp_dir() / "missing" / "x.lock").string() +
           ": No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto claim = app_lock::claim(c.path, 0);
    auto* error = std::get_if<app_lock::ClaimError>(&claim);
    ASSERT_NE(error, nullptr) << c.path;
    EXPECT_EQ(error->text, c.text);
  }
}

TEST_F(AppLockTest, LockPathIsTheUsersOwnInTheTemporaryDirectory) {
  const std::string own = "com.wendlefax.app-" + std::to_string(::getuid()) + ".lock";
  EXPECT_EQ(app_lock::lock_path(), home.tmp_dir() / own);
  EXPECT_EQ(app_lock::lock_path(1000), home.tmp_dir() / "com.wendlefax.app-1000.lock");
  EXPECT_NE(app_lock::lock_path(1000), app_lock::lock_path(1001));
  home.set_env("TMPDIR", "/var/tmp/elsewhere");
  EXPECT_EQ(app_lock::lock_path(), std::filesystem::path("/var/tmp/elsewhere") / own);
  home.unset_env("TMPDIR");
  EXPECT_EQ(app_lock::lock_path(), std::filesystem::path("/tmp") / own);
  // An empty TMPDIR would put the lock in whatever directory a copy was started from.
  home.set_env("TMPDIR", "");
  EXPECT_EQ(app_lock::lock_path(), std::filesystem::path("/tmp") / own);
}

// A link in the lock file's place (anyone may put one in a shared temporary directory) is
// refused like a file that cannot be opened; what it points at is neither created nor locked.
TEST_F(AppLockTest, ALinkInTheLockFilesPlaceIsNotFollowed) {
  const auto target = home.tmp_dir() / "somebody-elses-file";
  std::filesystem::create_symlink(target, path);
  auto dangling = app_lock::claim(path, 0);
  auto* error = std::get_if<app_lock::ClaimError>(&dangling);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text, path.string() + ": Too many levels of symbolic links (os error 40)");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));

  wf::test::write_file(target, "", 0600);
  auto existing = app_lock::claim(path, 0);
  EXPECT_TRUE(std::holds_alternative<app_lock::ClaimError>(existing));
  EXPECT_FALSE(locked_by_someone(target));
}

// Two people on one machine: the first one's running copy holds its lock file (private to it)
// in the shared temporary directory, and the second one's start still takes a lock of its own.
// The second person is a child process with another user id, as setpriv would start it.
TEST_F(AppLockTest, AnotherPersonsRunningCopyDoesNotStandInTheWay) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another user id needs root";
  // A sticky, world-writable directory like /tmp, which the other user can reach.
  char shared_template[] = "/tmp/wf-lock-shared-XXXXXX";
  ASSERT_NE(::mkdtemp(shared_template), nullptr);
  const std::filesystem::path shared = shared_template;
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  home.set_env("TMPDIR", shared.string());

  auto mine = app_lock::claim(app_lock::lock_path(), 0);
  ASSERT_TRUE(std::holds_alternative<app_lock::Held>(mine));
  const std::filesystem::path first = app_lock::lock_path();

  constexpr uid_t other = 65534;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(other, other, other) != 0 ||
        ::setresuid(other, other, other) != 0) {
      ::_exit(10);
    }
    // The first person's file is theirs alone: this user cannot even open it.
    auto theirs = app_lock::claim(first, 0);
    const bool theirs_refused = std::holds_alternative<app_lock::ClaimError>(theirs);
    auto own = app_lock::claim(app_lock::lock_path(), 0);
    const bool own_held = std::holds_alternative<app_lock::Held>(own) &&
                          app_lock::lock_path() == shared / "com.wendlefax.app-65534.lock";
    ::_exit((theirs_refused ? 0 : 1) | (own_held ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the first person's lock could be opened; 2: the second "
                                       "person's own lock was not taken; 10: no user change";
  EXPECT_TRUE(locked_by_someone(first));
  std::filesystem::remove_all(shared);
}

}  // namespace
