// The signed-stop watcher with the application's own pieces (the status request through the
// control client to the configured socket, the tray menu's door and the tray's tooltip hook)
// against a stand-in daemon on a real socket. Only the pause between passes is the test's, so
// several passes run in a moment and the test decides when the watcher ends.

#include "shell/watchers/signed_stop_watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell_services.hpp"
#include "support/fake_agent.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace std::chrono_literals;
using wf::json::Value;
using wf::shell::SignedStopWatch;
using wf::TrayStatus;
using wf::test::AgentAnswer;

constexpr std::string_view status_line =
    R"({"schemaVersion":"zelph.agent-control/1","verb":"status"})";
const std::string sentence = "Stopped by Wendlefax's signed stop: ";
const std::string default_tooltip = "Wendlefax (public beta)";
const std::string unreachable_prefix = "the daemon control socket is unreachable: ";

AgentAnswer held(Value reason) {
  Value halt = {{"halted", true}};
  if (!reason.is_null()) halt["reason"] = std::move(reason);
  return AgentAnswer::ok(Value{{"nodeId", "n-1"}, {"halt", halt}});
}

// What reached the tray, in the order it arrived: "menu:<answer or error>" and "say:<text>".
// Shared with the watcher's thread, which may outlive a test that failed.
struct TrayLog {
  std::mutex lock;
  std::vector<std::string> events;

  void add(std::string event) {
    std::lock_guard guard(lock);
    events.push_back(std::move(event));
  }
  std::vector<std::string> all() {
    std::lock_guard guard(lock);
    return events;
  }
  std::vector<std::string> starting(std::string_view prefix) {
    std::vector<std::string> found;
    for (const std::string& e : all()) {
      if (e.starts_with(prefix)) found.push_back(e.substr(prefix.size()));
    }
    return found;
  }
};

class SignedStopWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", agent.path().string());
    std::shared_ptr<TrayLog> log = tray;
    services.set_tray_status([log](const TrayStatus& outcome) {
      log->add("menu:" + (outcome ? wf::json::compact(*outcome) : outcome.error()));
    });
    services.set_tray_tooltip([log](const std::string& text) { log->add("say:" + text); });
  }

  // The application's watcher, except that it pauses by running `between` (given the number
  // of passes so far) and ends after `passes` passes.
  SignedStopWatch watch_for(int passes, std::function<void(int)> between = {}) {
    SignedStopWatch watch = SignedStopWatch::live(services);
    auto done = std::make_shared<int>(0);
    watch.pause = [passes, done, between = std::move(between)] {
      ++*done;
      if (between) between(*done);
      return *done < passes;
    };
    return watch;
  }

  wf::test::TempHome home;
  wf::test::FakeAgent agent{home.root() / "agent" / "control.sock"};
  std::shared_ptr<TrayLog> tray = std::make_shared<TrayLog>();
  wf::shell::ShellServices services;
};

TEST_F(SignedStopWatcher, ShowsAStopWhileItLastsAndTakesItBackOnce) {
  const Value plain = Value{{"schemaVersion", "zelph.agent-control/1"}, {"status", "ok"}};
  agent.on_sequence("status", {AgentAnswer::json(plain), held("disk replacement"),
                               held("disk replacement, then audit"), AgentAnswer::close(),
                               AgentAnswer::ok(Value{{"halt", {{"halted", false}}}}),
                               AgentAnswer::json(plain), AgentAnswer::json(plain)});

  // On a thread of its own, as the application starts it; the last pause tells the test.
  auto finished = std::make_shared<std::promise<void>>();
  SignedStopWatch watch = watch_for(7, [finished](int passes) {
    if (passes == 7) finished->set_value();
  });
  wf::shell::watch_for_a_signed_stop(std::move(watch));
  ASSERT_EQ(finished->get_future().wait_for(60s), std::future_status::ready);

  ASSERT_EQ(agent.requests("status").size(), 7u);
  for (const auto& request : agent.requests()) EXPECT_EQ(request.raw, status_line);

  const auto events = tray->all();
  const std::vector<std::string> says = tray->starting("say:");
  EXPECT_EQ(says, (std::vector<std::string>{sentence + "disk replacement",
                                            sentence + "disk replacement, then audit",
                                            default_tooltip}))
      << ::testing::PrintToString(events);

  // Every outcome reached the menu, the unreadable answer as its error text.
  const std::vector<std::string> menu = tray->starting("menu:");
  ASSERT_EQ(menu.size(), 7u);
  EXPECT_EQ(menu[3], "control response was not JSON");
  EXPECT_EQ(menu[0], wf::json::compact(plain));

  // Each pass's menu refresh comes before its tooltip: the sentence follows the held answer.
  ASSERT_GE(events.size(), 3u);
  EXPECT_TRUE(events[1].starts_with("menu:") && events[1].find("disk replacement") !=
                                                    std::string::npos);
  EXPECT_EQ(events[2], "say:" + sentence + "disk replacement");
}

TEST_F(SignedStopWatcher, ADaemonThatGoesAwayLeavesTheStopShown) {
  agent.on("status", held(Value(7)));
  // After the first pass the daemon goes away, socket file and all.
  wf::shell::run_signed_stop_watch(watch_for(3, [this](int passes) {
    if (passes == 1) agent.stop();
  }));

  EXPECT_EQ(tray->starting("say:"), std::vector<std::string>{sentence + "no reason was given"});
  const std::vector<std::string> menu = tray->starting("menu:");
  ASSERT_EQ(menu.size(), 3u);
  for (std::size_t pass = 1; pass < 3; ++pass) {
    EXPECT_TRUE(menu[pass].starts_with(unreachable_prefix)) << menu[pass];
  }
}

TEST_F(SignedStopWatcher, AStartWithoutAStopNeverTouchesTheTooltip) {
  agent.on_sequence("status",
                    {AgentAnswer::ok(Value{{"nodeId", "n-1"}}),
                     AgentAnswer::ok(Value{{"halt", {{"halted", false}, {"reason", "old"}}}}),
                     AgentAnswer::refused("not_enrolled"), AgentAnswer::line("[1,2]"),
                     AgentAnswer::line("\"halted\"")});
  wf::shell::run_signed_stop_watch(watch_for(5));

  EXPECT_TRUE(tray->starting("say:").empty()) << ::testing::PrintToString(tray->all());
  const std::vector<std::string> menu = tray->starting("menu:");
  ASSERT_EQ(menu.size(), 5u);
  EXPECT_EQ(menu[3], "[1,2]");
  EXPECT_EQ(menu[4], "\"halted\"");
}

}  // namespace
