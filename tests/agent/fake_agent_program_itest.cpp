// The fake agent as a program of its own (wf-fake-agent): scripted answers and sequences from
// a file, the request log, and a clean stop on SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "agent/control_client.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::agent::control_request;
using wf::agent::control_request_at;
using wf::agent::Timeout;

// Starts the fake agent as a child process, talks to it over its socket and checks its log file.
// Set-up writes the script, forks, and waits on a pipe until the child reports that it listens, so
// the first request cannot come too early. Tear-down ends the child by signal and checks its exit.
fs::path program() {
  const char* dir = std::getenv("WF_BUILD_DIR");
  return fs::path(dir ? dir : ".") / "wf-fake-agent";
}

class FakeAgentProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(program())) << program();
    std::ofstream(script) << R"({
      "answers": {"status": {"json": {"status": "ok", "nodeId": "n-1"}, "crlf": true}},
      "sequences": {"policy-read": [{"json": {"n": 1}}, {"close": true}, {"json": {"n": 3}}]},
      "otherwise": {"line": "{\"status\":\"refused\",\"code\":\"nope\"}"}
    })";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid = ::fork();
    // The child's stdout becomes the pipe. If exec fails, _exit keeps the child from running on
    // into the parent's tests.
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execl(program().c_str(), "wf-fake-agent", socket.c_str(), script.c_str(), log.c_str(),
              nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The program says "ready" once it listens.
    char buf[16] = {};
    // The parent has closed its write end, so a child that dies early gives end of file and n is
    // 0, instead of a read that never returns. One byte is kept back for the terminator.
    ssize_t n = ::read(out[0], buf, sizeof buf - 1);
    ::close(out[0]);
    ASSERT_GT(n, 0);
    ASSERT_EQ(std::string(buf), "ready\n");
  }
  void TearDown() override {
    // Runs even when SetUp failed. pid is still -1 if no child was started, and kill with -1 would
    // signal every process the user may signal.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_FALSE(fs::exists(socket));
    }
  }

  // Must stay first: the paths below are built from it, in declaration order.
  wf::test::TempHome home;
  fs::path script = home.root() / "script.json";
  fs::path log = home.root() / "requests.log";
  fs::path socket = home.runtime_dir() / "agent.sock";
  pid_t pid = -1;
};

TEST_F(FakeAgentProgram, AnswersAsScriptedAndLogsEveryLine) {
  auto status = control_request_at(socket, control_request("status"), Timeout::secs(5));
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ((*status)["nodeId"], "n-1");

  std::vector<std::string> seen;
  // Three answers are scripted and four are asked for: the last one repeats once the sequence is
  // used up.
  for (int i = 0; i < 4; ++i) {
    auto r = control_request_at(socket, control_request("policy-read"), Timeout::secs(5));
    seen.push_back(r ? wf::json::compact(*r) : r.error());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"{\"n\":1}", "control response was not JSON",
                                            "{\"n\":3}", "{\"n\":3}"}));
  auto other = control_request_at(socket, control_request("hardware-scan"), Timeout::secs(5));
  EXPECT_EQ((*other)["code"], "nope");

  std::ifstream in(log);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // One status, four policy reads and one hardware scan; the read whose connection was closed is
  // logged too.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "{\"schemaVersion\":\"zelph.agent-control/1\",\"verb\":\"status\"}");
  EXPECT_EQ(lines[5], "{\"schemaVersion\":\"zelph.agent-control/1\",\"verb\":\"hardware-scan\"}");
}

}  // namespace
