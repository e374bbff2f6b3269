// The one-app lock: claiming, a lock held by another holder, waiting for it, the error texts,
// and where the lock file lives.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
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

TEST_F(AppLockTest, LockPathIsInTheTemporaryDirectory) {
  EXPECT_EQ(app_lock::lock_path(), home.tmp_dir() / "com.wendlefax.app.lock");
  home.set_env("TMPDIR", "/var/tmp/elsewhere");
  EXPECT_EQ(app_lock::lock_path(),
            std::filesystem::path("/var/tmp/elsewhere/com.wendlefax.app.lock"));
  home.unset_env("TMPDIR");
  EXPECT_EQ(app_lock::lock_path(), std::filesystem::path("/tmp/com.wendlefax.app.lock"));
  // An empty TMPDIR would put the lock in whatever directory a copy was started from.
  home.set_env("TMPDIR", "");
  EXPECT_EQ(app_lock::lock_path(), std::filesystem::path("/tmp/com.wendlefax.app.lock"));
}

}  // namespace
