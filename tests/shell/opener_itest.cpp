// Handing links to the desktop's opener: fake opener scripts that exit at once, fail, die, or
// stay running like an opener that keeps the browser in the foreground.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "shell/opener.hpp"
#include "support/program_run.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether the process still exists; an unreaped zombie of ours still does.
// Waits for a condition; a safety net against a hung test, not a measure.
template <class F>
bool eventually(F condition, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class Opener : public ::testing::Test {
 protected:
  wf::shell::OpenerCommand opener(std::string_view body) const {
    return {home.write_script("opener", body).string(), {}};
  }
  wf::test::TempHome home;
};

TEST_F(Opener, TheExitOfTheOpenerDecides) {
  struct Case {
    const char* name;
    const char* body;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"exits 0 at once", "exit 0\n", true},
      {"exits 0 after a short while", "sleep 0.1\nexit 0\n", true},
      {"exits 1", "exit 1\n", false},
      {"exits 4 after a short while", "sleep 0.1\nexit 4\n", false},
      {"killed by a signal", "kill -KILL $$\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wf::shell::opener_opened(opener(c.body), "https://example.test/"), c.opened)
        << c.name;
  }
}

TEST_F(Opener, AProgramThatIsNotThereOpensNothing) {
  EXPECT_FALSE(
      wf::shell::opener_opened({(home.root() / "missing").string(), {}}, "https://example.test/"));
  EXPECT_FALSE(wf::shell::opener_opened({"", {}}, "https://example.test/"));
}

TEST_F(Opener, TheLinkIsTheLastArgumentAfterTheOpenersOwn) {
  const fs::path args = home.root() / "args";
  auto command =
      opener("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args.string() + "'\n");
  command.args = {"--new-window", "two words"};
  EXPECT_TRUE(wf::shell::opener_opened(command, "http://localhost:8080/a b?c=d"));
  EXPECT_EQ(wf::test::read_file(args), "--new-window\ntwo words\nhttp://localhost:8080/a b?c=d\n");

  // A link with a zero byte inside would reach the opener cut short; it is not handed over.
  EXPECT_FALSE(wf::shell::opener_opened(command, std::string("https://a.test/\0x", 16)));
}

TEST_F(Opener, AnOpenerThatStaysRunningHasTakenTheLinkAndIsReapedWhenItEnds) {
  const fs::path pid_file = home.root() / "opener.pid";
  const fs::path release = home.root() / "release";
  auto command = opener("echo $$ > '" + pid_file.string() + "'\nwhile [ ! -e '" + release.string() +
                        "' ]; do sleep 0.05; done\nexit 3\n");
  EXPECT_TRUE(wf::shell::opener_opened(command, "https://example.test/"));
  const pid_t pid = static_cast<pid_t>(std::stol(wf::test::read_file(pid_file)));
  EXPECT_TRUE(wf::test::process_exists(pid));

  // Once it ends, the waiting thread reaps it: not even a zombie remains.
  wf::test::write_file(release, "");
  EXPECT_TRUE(eventually([&] { return !wf::test::process_exists(pid); }));
}

TEST_F(Opener, TheOpenersOutputNeverReachesOurs) {
  const fs::path captured = home.root() / "captured";
  const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  ::dup2(file, 1);
  ::dup2(file, 2);
  const bool opened =
      wf::shell::opener_opened(opener("echo to-stdout\necho to-stderr >&2\nexit 0\n"), "x");
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(file);
  EXPECT_TRUE(opened);
  EXPECT_EQ(wf::test::read_file(captured), "");
}

TEST(DesktopOpener, IsTheTablesXdgOpenWithNoArgumentsOfItsOwn) {
  wf::Programs programs;
  programs.xdg_open = "/opt/fake/xdg-open";
  const auto command = wf::shell::desktop_opener(programs);
  EXPECT_EQ(command.program, "/opt/fake/xdg-open");
  EXPECT_TRUE(command.args.empty());
  EXPECT_EQ(wf::shell::desktop_opener().program, "/usr/bin/xdg-open");
}

}  // namespace
