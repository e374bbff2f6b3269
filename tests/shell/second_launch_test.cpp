// Where the second-launch socket lives: only in a private runtime directory of this user.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/io_error.hpp"
#include "shell/startup/second_launch.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::shell::second_launch::platform::socket_path_for;
namespace second_launch = wf::shell::second_launch;

class SocketPathTest : public ::testing::Test {
 protected:
  // A directory of the given mode under the test's root.
  fs::path dir_with_mode(const std::string& name, unsigned mode) {
    // The directory is a direct child of the test's own root, so nothing but the mode given here,
    // the uid asked for or the way the path is written can decide a case.
    fs::path dir = home.root() / name;
    fs::create_directory(dir);
    // chmod is not subject to the umask, while the mode given by create_directory is, so odd modes
    // such as 0701 or 02700 arrive exactly as asked.
    EXPECT_EQ(::chmod(dir.c_str(), mode), 0);
    return dir;
  }

  wf::test::TempHome home;
  // The test process owns what it creates, so this uid matches every directory made here and me +
  // 1 makes the same directory look foreign.
  std::uint32_t me = ::getuid();
};

TEST_F(SocketPathTest, APrivateDirectoryGivesTheSocketInsideIt) {
  fs::path dir = dir_with_mode("run-ok", 0700);
  auto path = socket_path_for(dir.string(), me);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, dir / "wendlefax-app-second-launch.sock");
}

TEST_F(SocketPathTest, AnUnsetVariableHasNoDirectory) {
  auto path = socket_path_for(std::nullopt, me);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "private runtime directory unavailable");
}

TEST_F(SocketPathTest, AMissingDirectoryGivesTheSystemsError) {
  auto path = socket_path_for((home.root() / "absent").string(), me);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), wf::io_error_text(ENOENT));
}

TEST_F(SocketPathTest, AnUnknownUserHasNoIdentity) {
  auto path = socket_path_for(dir_with_mode("run-who", 0700).string(), std::nullopt);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "login identity unavailable");
}

TEST_F(SocketPathTest, EveryDirectoryThatIsNotPrivateIsRefused) {
  struct Case {
    const char* what;
    fs::path dir;
    std::uint32_t uid;
  };
  // This directory would be accepted on its own; the other-owner, link and relative-path cases all
  // use it, so each can be refused only for its own reason.
  fs::path good = dir_with_mode("run-good", 0700);
  fs::path link = home.root() / "run-link";
  fs::create_directory_symlink(good, link);
  fs::path file = home.root() / "run-file";
  wf::test::write_file(file, "", 0700);
  // A relative path that names a private directory from here is still refused.
  struct BackHere {
    // The working directory belongs to the whole process. The destructor puts it back even when an
    // ASSERT returns early, and before the fixture's temporary home goes away.
    fs::path was = fs::current_path();
    ~BackHere() { fs::current_path(was); }
  } back_here;
  fs::current_path(home.root());

  const Case cases[] = {
      {"group may read", dir_with_mode("run-0750", 0750), me},
      {"others may pass", dir_with_mode("run-0701", 0701), me},
      {"sticky bit", dir_with_mode("run-1700", 01700), me},
      {"set-group-id bit", dir_with_mode("run-2700", 02700), me},
      {"owned by another user", good, me + 1},
      {"a link to a private directory", link, me},
      {"a file", file, me},
      {"a relative path", "run-good", me},
  };
  for (const Case& c : cases) {
    auto path = socket_path_for(c.dir.string(), c.uid);
    ASSERT_FALSE(path) << c.what;
    EXPECT_EQ(path.error(), "runtime directory is not private") << c.what;
  }
}

TEST(SecondLaunchRequest, OnlyTheThreeRequestsAreKnown) {
  using second_launch::Request;
  EXPECT_EQ(second_launch::request_from_bytes("S\n"), Request::show);
  EXPECT_EQ(second_launch::request_from_bytes("O\n"), Request::open_main);
  EXPECT_EQ(second_launch::request_from_bytes("N\n"), Request::open_notifications);
  // The match is on the exact two bytes: a wrong case, another line end, a missing newline and an
  // extra newline all give nullopt.
  for (const char* other : {"s\n", "O\r", "Y\n", "S", "S\n\n", "\n\n"}) {
    EXPECT_EQ(second_launch::request_from_bytes(other), std::nullopt) << other;
  }
}

}  // namespace
