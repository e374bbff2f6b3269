// The real wendlefax program on a display of the test's own: the window comes up showing the
// carried page, the page's status request reaches the (fake) daemon, a second copy hands its
// request over and ends, a link handed over reaches the page, refused links are reported, and
// ending the program removes its second-launch socket.
//
// The program logs every page call by name at the debug level of its "wendlefax" log domain;
// the tests switch that on (G_MESSAGES_DEBUG) to see what the page asks. A screenshot of the
// screen with the window on it is kept as $WF_BUILD_DIR/test-artifacts/main-window.png.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/json_text.hpp"
#include "e2e_kit.hpp"
#include "support/fake_agent.hpp"
#include "support/program_run.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb_display.hpp"
#include "x_screen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::test::ProgramRun;
using wf::test::XScreen;
using wf::test::eventually;
using wf::test::on_path;
using wf::test::window_title;

const std::string already_running =
    "Wendlefax is already running for this person; this copy exits\n";

class AppEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is missing, so there is no display to run on";
    display.emplace();
    screen.emplace();
    ASSERT_TRUE(screen->connected()) << "cannot open " << display->name();
    agent.emplace(home.root() / "agent" / "control.sock");
    agent->on("status", wf::json::Value{{"schemaVersion", "zelph.agent-control/1"},
                                        {"status", "ok"},
                                        {"nodeId", "e2e-node"},
                                        {"policyStatus", "loaded"},
                                        {"policy", {{"enabled", true}}},
                                        {"eligibility", "eligible"}});
    home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", agent->path().string());
  }

  std::unique_ptr<ProgramRun> start(const std::vector<std::string>& args = {}) {
    return std::make_unique<ProgramRun>(WF_APP_PROGRAM, args,
                                        std::map<std::string, std::string>{
                                            {"G_MESSAGES_DEBUG", "wendlefax"}});
  }

  // A first copy with its page loaded and calling, its window up and its listener bound.
  std::unique_ptr<ProgramRun> start_running_copy() {
    auto app = start();
    EXPECT_TRUE(app->wait_for_output("page call control_status")) << app->error_output();
    EXPECT_TRUE(eventually([&] { return main_window_viewable(); }));
    EXPECT_TRUE(eventually([&] { return fs::exists(socket_path()); }));
    return app;
  }

  std::optional<XScreen::WindowId> main_window() { return screen->window_titled(window_title); }
  bool main_window_viewable() {
    auto window = main_window();
    return window && screen->viewable(*window);
  }

  fs::path socket_path() const {
    return home.runtime_dir() / "wendlefax-app-second-launch.sock";
  }

  wf::test::TempHome home;
  std::optional<wf::test::XvfbDisplay> display;
  std::optional<XScreen> screen;
  std::optional<wf::test::FakeAgent> agent;
};

TEST_F(AppEndToEnd, TheWindowShowsThePageAndItsStatusReachesTheDaemon) {
  auto app = start_running_copy();
  EXPECT_TRUE(agent->wait_for_requests(1, 60s));
  EXPECT_FALSE(agent->requests("status").empty());

  auto window = main_window();
  ASSERT_TRUE(window);
  auto area = screen->area_of(*window);
  ASSERT_TRUE(area);
  // The page's fonts come up after it first paints; by its second status read (3 s on) they
  // have long been there. (The page's reads are counted: the tray's watcher reads too.)
  EXPECT_TRUE(app->wait_for_output("page call control_status", 2)) << app->error_output();
  // A blank view is one or two colours; the page's text and controls make many.
  XScreen::Picture picture;
  EXPECT_TRUE(eventually([&] {
    picture = screen->capture();
    return !picture.rgb.empty() && wf::test::distinct_colours(picture, *area) > 16;
  }));
  const fs::path artifact = wf::test::build_dir() / "test-artifacts" / "main-window.png";
  EXPECT_TRUE(wf::test::save_png(picture, artifact)) << artifact;
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(AppEndToEnd, ASecondCopyHandsOverShowAndEndsQuietly) {
  auto app = start_running_copy();
  auto window = main_window();
  ASSERT_TRUE(window);
  screen->unmap(*window);
  ASSERT_TRUE(eventually([&] { return !screen->viewable(*window); }));

  auto second = start();
  EXPECT_EQ(second->wait(), 0);
  EXPECT_EQ(second->error_output(), "");
  // "S" brought the window back.
  EXPECT_TRUE(eventually([&] { return screen->viewable(*window); }));
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(AppEndToEnd, ASecondCopyAtLoginOnlySaysTheAppRuns) {
  auto app = start_running_copy();
  // Neither "S" nor the link is sent (second_copy_test shows that no request is made); here
  // the real program says its one line and ends.
  for (const auto& args : {std::vector<std::string>{"--at-login"},
                           std::vector<std::string>{"--at-login", "wendlefax://open"}}) {
    auto second = start(args);
    EXPECT_EQ(second->wait(), 0);
    EXPECT_EQ(second->error_output(), already_running);
  }
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(AppEndToEnd, ALinkFromASecondCopyReachesThePage) {
  auto app = start_running_copy();
  // The page reads the window state once it listens for links; the link makes it read again.
  ASSERT_TRUE(app->wait_for_output("page call app_window_state"));
  const std::size_t reads = app->count("page call app_window_state");
  auto second = start({"wendlefax://open/notifications"});
  EXPECT_EQ(second->wait(), 0);
  EXPECT_EQ(second->error_output(), "");
  EXPECT_TRUE(app->wait_for_output("page call app_window_state", reads + 1));
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(AppEndToEnd, ARefusedLinkInASecondCopyIsNotForwarded) {
  auto app = start_running_copy();
  auto second = start({"wendlefax://open?panel=x"});
  EXPECT_EQ(second->wait(), 0);
  EXPECT_EQ(second->error_output(),
            "Wendlefax refused a link: it carries a query (a ?), and no Wendlefax link takes "
            "one\n" + already_running);
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(AppEndToEnd, ARefusedStartUpLinkIsReportedOnceTheLoopRuns) {
  auto app = start({"wendlefax://settings"});
  EXPECT_TRUE(app->wait_for_output("page call control_status"));
  EXPECT_EQ(app->count("Wendlefax refused a link: it names a place Wendlefax does not open\n"),
            1u);
  EXPECT_TRUE(eventually([&] { return main_window_viewable(); }));
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(AppEndToEnd, EndingTheAppRemovesItsSocketAndLeavesTheLockFile) {
  auto app = start_running_copy();
  EXPECT_EQ(app->terminate(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path())));
  // The lock file is this user's own: the application identifier and the user id.
  EXPECT_TRUE(
      fs::exists(home.tmp_dir() / ("com.wendlefax.app-" + std::to_string(::getuid()) + ".lock")));
  // The next copy takes the lock that was left and runs.
  auto next = start_running_copy();
  EXPECT_EQ(next->terminate(), 0);
}

}  // namespace
