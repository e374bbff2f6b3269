// Running child programs: exit and signal outcomes, the three streams, the environment,
// program lookup, time-outs that end the whole process group, and no child left behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <sstream>

#include "core/child_process.hpp"
#include "support/temp_home.hpp"

namespace {

using wf::ChildSpec;
using wf::run_child;
using wf::test::TempHome;

// True once the process is gone or is a zombie nobody here owns (reparented to the system's
// init, which may reap it later).
bool process_ended(pid_t pid) {
  const std::string stat = wf::test::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool ended_within(pid_t pid, std::chrono::milliseconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!process_ended(pid)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    ::usleep(5000);
  }
  return true;
}

class RunChild : public ::testing::Test {
 protected:
  void TearDown() override {
    // Every child run_child started has been reaped: this process has no child at all.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }

  ChildSpec script(std::string_view body) {
    ChildSpec child_spec;
    child_spec.program = home.write_script("child-" + std::to_string(++m_count), body).string();
    return child_spec;
  }

  TempHome home;

 private:
  int m_count = 0;
};

TEST_F(RunChild, ReportsHowTheChildEnded) {
  struct Case {
    const char* body;
    bool exited;
    int exit_code;
    int signal;
  };
  const Case cases[] = {
      {"exit 0\n", true, 0, 0},
      {"exit 3\n", true, 3, 0},
      {"exit 255\n", true, 255, 0},
      {"kill -TERM $$\n", false, -1, SIGTERM},
      {"kill -KILL $$\n", false, -1, SIGKILL},
      {"kill -SEGV $$\n", false, -1, SIGSEGV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto outcome = run_child(script(c.body));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->exited, c.exited);
    EXPECT_EQ(outcome->exit_code, c.exit_code);
    EXPECT_EQ(outcome->signal, c.signal);
    EXPECT_FALSE(outcome->timed_out);
    EXPECT_EQ(outcome->success(), c.exited && c.exit_code == 0);
  }
}

TEST_F(RunChild, CapturesEachStreamApartAndPassesArguments) {
  auto child_spec = script("printf 'out:%s|' \"$@\"\nprintf 'err:%s' \"$#\" >&2\n");
  child_spec.args = {"a b", "", "c"};
  auto outcome = run_child(child_spec);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->out, "out:a b|out:|out:c|");
  EXPECT_EQ(outcome->err, "err:3");
  EXPECT_TRUE(outcome->success());
}

TEST_F(RunChild, StandardInputIsTheNullDeviceUnlessGiven) {
  auto outcome = run_child(script("readlink /proc/self/fd/0\ncat\n"));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->out, "/dev/null\n");

  auto child_spec = script("cat\n");
  child_spec.stdin_data = std::string("line one\nline two\0end", 22);
  outcome = run_child(child_spec);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->out, *child_spec.stdin_data);

  // Empty input is an input that ends at once, not the null device.
  child_spec = script("readlink /proc/self/fd/0 | cut -c1-5\ncat\n");
  child_spec.stdin_data = std::string();
  outcome = run_child(child_spec);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->out, "pipe:\n");
}

TEST_F(RunChild, EnvironmentChangesApplyOnTopOfOurs) {
  home.set_env("WF_KEPT", "kept");
  home.set_env("WF_REMOVED", "still here");
  home.set_env("WF_REPLACED", "old");
  auto child_spec = script(
      "echo \"${WF_KEPT-unset} ${WF_REMOVED-unset} ${WF_REPLACED-unset} ${WF_ADDED-unset}\"\n");
  child_spec.env = {{"WF_REMOVED", std::nullopt}, {"WF_REPLACED", "new"}, {"WF_ADDED", ""}};
  auto outcome = run_child(child_spec);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->out, "kept unset new \n");
}

TEST_F(RunChild, FindsBareNamesOnPath) {
  const auto other = home.root() / "other-bin";
  std::filesystem::create_directory(other);
  wf::test::write_script(other, "wf-fake-tool", "echo from-other\n");
  home.write_script("wf-fake-tool", "echo from-bin\n");
  // A file without execute permission earlier on the path is passed over.
  wf::test::write_file(home.root() / "wf-fake-tool", "echo not me\n", 0644);
  home.set_env("PATH", home.root().string() + ":" + home.bin_dir().string() + ":" +
                           other.string() + ":/usr/bin:/bin");

  ChildSpec child_spec;
  child_spec.program = "wf-fake-tool";
  auto outcome = run_child(child_spec);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->out, "from-bin\n");

  // The PATH handed to the child is the one the name is looked up on.
  child_spec.env["PATH"] = other.string() + ":/usr/bin:/bin";
  outcome = run_child(child_spec);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->out, "from-other\n");
}

TEST_F(RunChild, FailsOnlyWhenTheProgramCannotStart) {
  wf::test::write_file(home.bin_dir() / "not-executable", "echo no\n", 0644);
  home.set_env("PATH", home.bin_dir().string());
  struct Case {
    std::string program;
    std::string error;
  };
  const Case cases[] = {
      {(home.bin_dir() / "missing").string(), "No such file or directory (os error 2)"},
      {"missing", "No such file or directory (os error 2)"},
      {"", "No such file or directory (os error 2)"},
      {(home.bin_dir() / "not-executable").string(), "Permission denied (os error 13)"},
      {"not-executable", "Permission denied (os error 13)"},
      {home.bin_dir().string(), "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ChildSpec child_spec;
    child_spec.program = c.program;
    auto outcome = run_child(child_spec);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), c.error);
  }

  ChildSpec child_spec = script("exit 0\n");
  child_spec.args = {std::string("a\0b", 3)};
  auto outcome = run_child(child_spec);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "nul byte found in provided data");
}

TEST_F(RunChild, RunsInItsOwnProcessGroupWithDefaultSignals) {
  // This process ignores SIGINT and blocks SIGTERM; the child must see neither.
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_action{};
  ::sigaction(SIGINT, &ignore, &old_action);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  auto outcome = run_child(script(
      "cut -d' ' -f5 /proc/$$/stat\necho $$\n"
      "grep -E '^(SigIgn|SigBlk):' /proc/$$/status | tr -d '\\t'\n"));

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGINT, &old_action, nullptr);

  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  std::istringstream lines(outcome->out);
  std::string group, pid, blocked, ignored;
  std::getline(lines, group);
  std::getline(lines, pid);
  std::getline(lines, blocked);
  std::getline(lines, ignored);
  EXPECT_EQ(group, pid);
  EXPECT_NE(group, std::to_string(::getpgrp()));
  EXPECT_EQ(blocked, "SigBlk:0000000000000000");
  // The shell itself may ignore a few signals, but not SIGINT (bit 2) on our account.
  ASSERT_EQ(ignored.rfind("SigIgn:", 0), 0U) << ignored;
  const unsigned long long mask = std::stoull(ignored.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ULL << (SIGINT - 1)), 0ULL);
}

TEST_F(RunChild, OurDescriptorsDoNotLeakIntoTheChild) {
  // Pipes this process already had (a test runner's, say) are not ours to judge; any other
  // pipe the child holds beyond its three streams would be one run_child forgot to close.
  std::set<std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    before.insert(std::filesystem::read_symlink(entry.path(), ec).string());
  }
  auto child_spec = script(
      "for f in /proc/$$/fd/*; do n=${f##*/}; [ \"$n\" -gt 2 ] && readlink \"$f\"; done; "
      "exit 0\n");
  child_spec.stdin_data = std::string("x");
  auto outcome = run_child(child_spec);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  std::istringstream lines(outcome->out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("pipe:", 0) == 0) {
      EXPECT_TRUE(before.count(line)) << "leaked " << line;
    }
  }
}

TEST_F(RunChild, TimeoutKillsTheWholeGroup) {
  // The child starts a grandchild in its group, tells us its pid, and both would sleep long.
  auto child_spec = script("sleep 1000 &\necho $!\nsleep 1000\n");
  child_spec.timeout = std::chrono::milliseconds(3000);
  auto outcome = run_child(child_spec);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->timed_out);
  EXPECT_FALSE(outcome->exited);
  EXPECT_EQ(outcome->signal, SIGKILL);
  ASSERT_FALSE(outcome->out.empty()) << "the child did not start in time";
  const pid_t grandchild = std::stoi(outcome->out);
  // The group was sent SIGKILL; the grandchild dies as soon as the kernel schedules it, and is
  // then at most a zombie waiting for init. The bound is only there so a failure ends.
  EXPECT_TRUE(ended_within(grandchild, std::chrono::seconds(20)));
}

TEST_F(RunChild, ALimitNotReachedChangesNothing) {
  auto child_spec = script("echo done\nexit 4\n");
  child_spec.timeout = std::chrono::milliseconds(60'000);
  auto outcome = run_child(child_spec);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_FALSE(outcome->timed_out);
  EXPECT_EQ(outcome->exit_code, 4);
  EXPECT_EQ(outcome->out, "done\n");
}

TEST_F(RunChild, LargeInputWhileTheChildWritesMuchFirst) {
  // The child fills both output pipes many times over before it reads a byte, then counts
  // its input. Writing the input before draining the output would block both sides for ever.
  auto child_spec = script(
      "head -c 3000000 /dev/zero\nhead -c 1000000 /dev/zero >&2\nwc -c | tr -d ' '\n");
  child_spec.stdin_data = std::string(5'000'000, 'x');
  auto outcome = run_child(child_spec);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->success());
  ASSERT_EQ(outcome->out.size(), 3'000'000U + 8U);
  EXPECT_EQ(outcome->out.substr(3'000'000), "5000000\n");
  EXPECT_EQ(outcome->err.size(), 1'000'000U);
}

TEST_F(RunChild, AChildThatIgnoresItsInputDoesNotHurtUs) {
  // Writing into a pipe nobody reads raises SIGPIPE; run_child must absorb it.
  auto child_spec = script("exec 0<&-\necho closed\nexit 0\n");
  child_spec.stdin_data = std::string(4'000'000, 'y');
  auto outcome = run_child(child_spec);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->success());
  EXPECT_EQ(outcome->out, "closed\n");

  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(RunChild, OutputPastTheLimitIsDrainedAndDropped) {
  auto child_spec = script("head -c 2000000 /dev/zero | tr '\\0' a\necho tail >&2\n");
  child_spec.capture_limit = 1000;
  auto outcome = run_child(child_spec);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->success());
  EXPECT_EQ(outcome->out, std::string(1000, 'a'));
  EXPECT_TRUE(outcome->out_truncated);
  EXPECT_EQ(outcome->err, "tail\n");
  EXPECT_FALSE(outcome->err_truncated);
}

TEST_F(RunChild, EndsWhenTheChildEndsEvenIfABackgroundProgramHoldsTheOutput) {
  // An opener that starts a long-lived program which inherits the output pipe: the run is
  // over when the opener is, and what the opener wrote is all there.
  auto outcome = run_child(script("sleep 1000 &\necho $!\nhead -c 100000 /dev/zero\n"));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->success());
  const auto newline = outcome->out.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(outcome->out.size(), newline + 1 + 100000);
  const pid_t background = std::stoi(outcome->out.substr(0, newline));
  EXPECT_FALSE(process_ended(background));
  ::kill(background, SIGKILL);
}

// Signals arriving all the time interrupt poll, read and write; none of that may show.
TEST_F(RunChild, InterruptedCallsAreResumed) {
  struct sigaction tick{};
  tick.sa_handler = [](int) {};
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = 0;  // no SA_RESTART: every blocking call sees EINTR
  struct sigaction old_action{};
  ::sigaction(SIGALRM, &tick, &old_action);
  itimerval every{{0, 1000}, {0, 1000}};
  itimerval stopped{};
  ::setitimer(ITIMER_REAL, &every, nullptr);

  auto child_spec = script("sleep 0.3\nhead -c 300000 /dev/zero\nwc -c | tr -d ' '\n");
  child_spec.stdin_data = std::string(700'000, 'z');
  auto outcome = run_child(child_spec);

  ::setitimer(ITIMER_REAL, &stopped, nullptr);
  ::sigaction(SIGALRM, &old_action, nullptr);

  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->success());
  EXPECT_EQ(outcome->out.size(), 300000U + 7U);
  EXPECT_EQ(outcome->out.substr(300000), "700000\n");
}

}  // namespace
