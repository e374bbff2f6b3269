// The notification watcher with the application's own readings (the status request through
// the control client, the pool record, and the three hub lists through the operator's
// credential) against a stand-in daemon and a stand-in hub on real sockets, and the
// application's own switch (the marker file and its counter). Only the pause is the test's,
// and what would be shown goes to the desktop-notification hook the test installs.

#include "shell/watchers/notification_watcher.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell_services.hpp"
#include "shell/watchers/notification_setting.hpp"
#include "support/fake_agent.hpp"
#include "support/hub_home.hpp"

namespace {

using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::HubAnswer;

struct Shown {
  std::mutex lock;
  std::vector<std::string> lines;
};

Value node(const std::string& id) {
  return {{"id", id}, {"poolId", std::string(wf::test::test_pool_id)}, {"trustState", "admitted"}};
}

class NotificationWatcherLive : public ::testing::Test {
 protected:
  void SetUp() override {
    kit.home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", agent.path().string());
    std::shared_ptr<Shown> log = shown;
    services.set_desktop_notification(
        [log](const std::string& title, const std::string& body) {
          std::lock_guard guard(log->lock);
          log->lines.push_back(title + " | " + body);
        });
  }

  std::vector<std::string> lines() {
    std::lock_guard guard(shown->lock);
    return shown->lines;
  }

  // The application's watch, run for `passes` passes with `between` after each.
  void run(int passes, std::function<void(int)> between = {}) {
    wf::shell::NotificationWatch watch = wf::shell::NotificationWatch::live(services);
    auto done = std::make_shared<int>(0);
    watch.pause = [passes, done, between] {
      ++*done;
      if (between) between(*done);
      return *done < passes;
    };
    wf::shell::run_notification_watch(watch);
  }

  wf::test::HubKit kit{wf::test::HubHomeVia::pool_record};
  wf::test::FakeAgent agent{kit.home.root() / "agent" / "control.sock"};
  std::shared_ptr<Shown> shown = std::make_shared<Shown>();
  wf::shell::ShellServices services;
};

TEST_F(NotificationWatcherLive, OffAsksNobody) {
  run(2);
  EXPECT_TRUE(agent.requests().empty());
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST_F(NotificationWatcherLive, ReadsEverySourceAndShowsExactlyTheNewOnes) {
  ASSERT_TRUE(wf::shell::notifications_set(true));
  const Value staged = {{"updates", {{"staged", {{"agentVersion", "1.4.2"}}}}}};
  agent.on_sequence("status", {AgentAnswer::ok(), AgentAnswer::ok(staged), AgentAnswer::close()});
  kit.hub.on_sequence(
      "GET", "/v1/operator/nodes",
      {HubAnswer::json(200, {{"nodes", Value::array({node("n1")})}}),
       HubAnswer::json(200, {{"nodes", Value::array({node("n1"), node("n2"), node("n3")})}}),
       // A hub that cannot answer the roster: the devices seen before stay remembered.
       HubAnswer::json(503, {{"code", "unavailable"}}),
       HubAnswer::json(200, {{"nodes", Value::array({node("n1"), node("n2"), node("n3")})}})});
  kit.hub.on_sequence(
      "GET", "/v1/operator/sealed-files",
      {HubAnswer::json(200, {{"files", Value::array()}}),
       HubAnswer::json(200, {{"files", Value::array({{{"fileId", "f1"}, {"state", "degraded"}}})}})});
  kit.hub.on_sequence(
      "GET", "/v1/operator/job-groups",
      {HubAnswer::json(200, {{"groups", Value::array({{{"groupId", "g1"}, {"phase", "running"}}})}}),
       HubAnswer::json(200, {{"groups", Value::array({{{"groupId", "g1"},
                                                        {"phase", "completed"},
                                                        {"acceptedShards", 3},
                                                        {"shardCount", 4}}})}})});
  run(4);

  EXPECT_EQ(lines(),
            (std::vector<std::string>{
                "A Wendlefax update is ready | Wendlefax 1.4.2 is downloaded and checked. Open "
                "Wendlefax to install it when you are ready.",
                "2 devices joined your pool | Open Wendlefax to see the devices in your pool.",
                "A sealed file needs attention | Your pool holds it on fewer machines than you "
                "asked. Open Wendlefax to see it.",
                "A job in your pool finished | A job finished. 3 of 4 parts were verified. Open "
                "Wendlefax to fetch its results."}));
  // One status request and three hub lists a pass, the daemon's going away included.
  EXPECT_EQ(agent.requests("status").size(), 4u);
  EXPECT_EQ(kit.hub.requests("/v1/operator/nodes").size(), 4u);
  EXPECT_EQ(kit.hub.requests("/v1/operator/job-groups").size(), 4u);
  const auto lists = kit.hub.requests("/v1/operator/sealed-files");
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(lists[0].query("poolId"), std::string(wf::test::test_pool_id));
}

TEST_F(NotificationWatcherLive, TouchingTheSwitchStartsFromASilentBaseline) {
  ASSERT_TRUE(wf::shell::notifications_set(true));
  agent.on("status", AgentAnswer::ok());
  kit.hub.on_sequence(
      "GET", "/v1/operator/nodes",
      {HubAnswer::json(200, {{"nodes", Value::array({node("n1")})}}),
       HubAnswer::json(200, {{"nodes", Value::array({node("n1"), node("n2")})}}),
       HubAnswer::json(200, {{"nodes", Value::array({node("n1"), node("n2"), node("n3")})}})});
  // Off and on again after the first pass: the second pass is a new baseline with n2 in it.
  run(3, [](int passes) {
    if (passes == 1) {
      ASSERT_TRUE(wf::shell::notifications_set(false));
      ASSERT_TRUE(wf::shell::notifications_set(true));
    }
  });
  EXPECT_EQ(lines(), std::vector<std::string>{
                         "A device joined your pool | Open Wendlefax to see the devices in your "
                         "pool."});
}

TEST_F(NotificationWatcherLive, AMachineWithoutAPoolOnlyHearsOfUpdates) {
  ASSERT_TRUE(wf::shell::notifications_set(true));
  std::filesystem::remove(kit.home.personal_dir() / "hub" / "pool.json");
  agent.on_sequence("status",
                    {AgentAnswer::ok(),
                     AgentAnswer::ok({{"packageUpdate", {{"staged", {{"packageVersion", "3"}}}}}})});
  run(2);
  EXPECT_EQ(lines(), std::vector<std::string>{
                         "A Wendlefax update is ready | Wendlefax 3 is downloaded and checked. "
                         "Open Wendlefax to install it when you are ready."});
  EXPECT_TRUE(kit.hub.requests().empty());
}

}  // namespace
