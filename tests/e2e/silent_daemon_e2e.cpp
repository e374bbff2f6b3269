// The window in front of a daemon that accepts every request and never answers. The reads the
// page makes on its timers wait on the task runtime, each for its whole time-out, so the
// window keeps taking keys at once while they wait; and once a status read has failed, the
// status line says that the daemon is not answering.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e_run.hpp"
#include "support/fake_agent.hpp"

namespace {

using namespace std::chrono_literals;
using wf::test::Accessible;
using wf::test::AgentAnswer;
using wf::test::eventually;

// Every accessible of the application holding the focus (the view and the element in it), as
// one text; empty when the bus could not be read.
std::string silent_daemon_focus() {
  std::string out;
  for (const Accessible& accessible : wf::test::read_focused("wendlefax")) {
    if (accessible.states.find("focused") == std::string::npos) continue;
    out += std::to_string(accessible.depth) + " " + accessible.role + " " + accessible.name + "\n";
  }
  return out;
}

class SilentDaemonEndToEnd : public wf::test::DaemonRun {
 protected:
  void arrange() override {
    daemon.agent.on("status", AgentAnswer::silence());
    daemon.agent.otherwise(AgentAnswer::silence());
  }

  // The focus once two readings in a row agree on it.
  std::string settled_focus() {
    std::string last;
    std::string now;
    eventually(
        [&] {
          now = silent_daemon_focus();
          const bool settled = !now.empty() && now == last;
          last = now;
          return settled;
        },
        30s, 10ms);
    return now;
  }
};

TEST_F(SilentDaemonEndToEnd, TheWindowTakesKeysWhileReadsWaitAndTheStatusLineSaysNotAnswering) {
  auto app = start_app("page call control_status");
  // Status reads are under way on the daemon, each waiting for an answer that never comes.
  ASSERT_TRUE(app->wait_for_output("page call control_status", 2)) << app->output();
  ASSERT_TRUE(eventually([&] { return daemon.agent.requests("status").size() >= 2; }));

  keys().take_keyboard();
  std::string before = settled_focus();
  // Each Tab moves the focus at once. A main loop held by daemon reads (each up to 5 s, one
  // every 3 s, so back to back) would take each key only when the read under way ran out:
  // most presses would wait longer than the limit, which leaves room for the accessibility
  // bus of a loaded machine.
  for (int press = 0; press < 4; ++press) {
    SCOPED_TRACE(press);
    input->key("Tab");
    std::string now;
    EXPECT_TRUE(eventually(
        [&] {
          now = silent_daemon_focus();
          return !now.empty() && now != before;
        },
        2s, 0ms))
        << "the focus stayed on\n" << before;
    before = settled_focus();
  }
  // The daemon was still holding reads while the keys were taken.
  EXPECT_GE(daemon.agent.requests("status").size(), 2u);

  // The status line ends the page.
  keys().take_keyboard();
  input->key("End");
  EXPECT_TRUE(shows("Wendlefax is not answering on this")) << everything_named();
  keep("silent-daemon-not-answering.png");
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
