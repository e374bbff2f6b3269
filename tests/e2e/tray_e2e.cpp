// The real wendlefax program with a tray host on its session bus (a fake StatusNotifierWatcher
// of the test's own): the icon with its id and tooltip, a login start that waits in the tray,
// the menu following the daemon's status, clicks from the host, a stop from the tray and a
// signed stop told in the tooltip, and the close table played on the real window.
//
// Clicks go the way a desktop's tray sends them (com.canonical.dbusmenu "clicked"), and close
// requests the way a window manager's close button does. The program says each close decision
// at the debug level of its log domain, which the tests switch on.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "close_request.hpp"
#include "core/json_text.hpp"
#include "e2e_kit.hpp"
#include "support/fake_agent.hpp"
#include "support/fake_tray_host.hpp"
#include "support/program_run.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb_display.hpp"
#include "x_errors.hpp"
#include "x_screen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::test::FakeTrayHost;
using wf::test::ProgramRun;
using wf::test::XScreen;
using wf::test::eventually;
using wf::test::on_path;
using wf::test::window_title;
using Mode = FakeTrayHost::Mode;

constexpr const char* tray_ready_line =
    "Wendlefax is running on this Linux machine and is ready to contribute.";

class TrayEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is missing, so there is no display to run on";
    display.emplace();
    screen.emplace();
    ASSERT_TRUE(screen->connected()) << "cannot open " << display->name();
    // Each test runs in a session bus of its own (dbus-run-session); without one, it starts
    // its own.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      try {
        bus.emplace();
      } catch (const std::exception& e) {
        GTEST_SKIP() << "no session bus: " << e.what();
      }
    }
    agent.emplace(home.root() / "agent" / "control.sock");
    agent->on("status", wf::json::Value{{"schemaVersion", "zelph.agent-control/1"},
                                        {"status", "ok"},
                                        {"nodeId", "e2e-node"},
                                        {"policyStatus", "loaded"},
                                        {"policy", {{"enabled", true}}},
                                        {"eligibility", "eligible"}});
    home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", agent->path().string());
  }

  void with_host(Mode mode) {
    host = std::make_unique<FakeTrayHost>(std::getenv("DBUS_SESSION_BUS_ADDRESS"), mode);
  }

  std::unique_ptr<ProgramRun> start(const std::vector<std::string>& args = {}) {
    return std::make_unique<ProgramRun>(
        WF_APP_PROGRAM, args,
        std::map<std::string, std::string>{{"G_MESSAGES_DEBUG", "wendlefax"}});
  }

  std::optional<XScreen::WindowId> main_window() { return screen->window_titled(window_title); }
  bool main_window_viewable() {
    auto window = main_window();
    return window && screen->viewable(*window);
  }

  // The icon is on the bus and the page has read the daemon's status (so the setup is done).
  void wait_until_set_up(ProgramRun& app) {
    ASSERT_TRUE(eventually([&] { return !host->items().empty(); })) << app.error_output();
    ASSERT_TRUE(app.wait_for_output("page call control_status")) << app.error_output();
  }

  std::optional<FakeTrayHost::MenuEntry> entry(std::size_t index) {
    auto menu = host->menu();
    if (!menu || menu->size() <= index) return std::nullopt;
    return (*menu)[index];
  }

  // Sends a close request to the shown window and waits until the program has decided.
  void close_window(ProgramRun& app) {
    auto window = main_window();
    ASSERT_TRUE(window);
    const std::size_t before = app.count("main window close: ");
    ASSERT_TRUE(wf::test::send_close_request(*window));
    ASSERT_TRUE(app.wait_for_output("main window close: ", before + 1)) << app.error_output();
  }

  void mark_notice_read() {
    const fs::path marker = home.personal_dir() / "config" / "close-notice-seen";
    fs::create_directories(marker.parent_path());
    wf::test::write_file(marker, "", 0600);
  }

  wf::test::TempHome home;
  std::optional<wf::test::XvfbDisplay> display;
  std::optional<XScreen> screen;
  std::optional<wf::test::PrivateSessionBus> bus;
  std::optional<wf::test::FakeAgent> agent;
  std::unique_ptr<FakeTrayHost> host;
};

TEST_F(TrayEndToEnd, ALoginStartWaitsInTheTrayUntilOpened) {
  with_host(Mode::host_registered);
  auto app = start({"--at-login"});
  wait_until_set_up(*app);
  EXPECT_FALSE(main_window_viewable());
  EXPECT_EQ(host->item_text_property("Id"), "zelph");
  EXPECT_EQ(host->item_text_property("Title"), "Wendlefax (public beta)");

  // The page's status reading reached the menu.
  EXPECT_TRUE(eventually([&] {
    auto status = entry(0);
    return status && status->label == tray_ready_line;
  }));
  auto contribute = entry(1);
  ASSERT_TRUE(contribute);
  EXPECT_TRUE(contribute->enabled);
  EXPECT_EQ(contribute->toggle_state, 1);

  ASSERT_TRUE(host->click("Open Wendlefax"));
  EXPECT_TRUE(eventually([&] { return main_window_viewable(); }));
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(TrayEndToEnd, ALoginStartWithoutATrayHostShowsTheWindow) {
  for (std::optional<Mode> mode : {std::optional<Mode>(), std::optional(Mode::no_host)}) {
    if (mode) with_host(*mode);
    auto app = start({"--at-login"});
    EXPECT_TRUE(eventually([&] { return main_window_viewable(); }))
        << app->error_output() << wf::test::last_x_error();
    EXPECT_EQ(app->terminate(), 0);
    host.reset();
  }
}

TEST_F(TrayEndToEnd, ContributeInTheMenuBringsTheWindowAndKeepsTheDaemonsMark) {
  with_host(Mode::host_registered);
  auto app = start({"--at-login"});
  wait_until_set_up(*app);
  ASSERT_TRUE(eventually([&] {
    auto contribute = entry(1);
    return contribute && contribute->enabled && contribute->toggle_state == 1;
  }));
  EXPECT_FALSE(main_window_viewable());

  for (int click = 0; click < 2; ++click) {
    ASSERT_TRUE(host->click("Contribute"));
    EXPECT_TRUE(eventually([&] { return main_window_viewable(); }));
    // The page decides; the mark keeps showing what the daemon said.
    EXPECT_TRUE(eventually([&] {
      auto contribute = entry(1);
      return contribute && contribute->toggle_state == 1;
    }));
  }
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(TrayEndToEnd, AStopFromTheTrayIsToldInTheTooltip) {
  agent->on("shutdown", wf::json::Value{{"schemaVersion", "zelph.agent-control/1"},
                                        {"status", "ok"}});
  with_host(Mode::host_registered);
  auto app = start();
  wait_until_set_up(*app);
  ASSERT_TRUE(host->click("Stop everything now"));
  EXPECT_TRUE(eventually(
      [&] { return host->item_text_property("Title") == "Wendlefax stopped on this machine"; }))
      << host->item_text_property("Title").value_or("(none)");
  EXPECT_EQ(agent->requests("shutdown").size(), 1u);
  EXPECT_TRUE(main_window_viewable());
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(TrayEndToEnd, ASignedStopIsToldInTheTooltipFromTheFirstPass) {
  // The page's own status polls only refresh the menu; the tooltip is the watcher's, and its
  // second pass comes a minute after the first, so a sentence seen sooner came from the first.
  agent->on("status", wf::json::Value{{"schemaVersion", "zelph.agent-control/1"},
                                      {"status", "ok"},
                                      {"nodeId", "e2e-node"},
                                      {"halt", {{"halted", true}, {"reason", "owner audit"}}}});
  with_host(Mode::host_registered);
  auto app = start();
  EXPECT_TRUE(eventually([&] {
    return host->item_text_property("Title") == "Stopped by Wendlefax's signed stop: owner audit";
  })) << host->item_text_property("Title").value_or("(none)") << app->error_output();
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(TrayEndToEnd, WithATrayTheFirstCloseExplainsAndTheSecondHides) {
  with_host(Mode::host_registered);
  auto app = start();
  wait_until_set_up(*app);
  ASSERT_TRUE(eventually([&] { return main_window_viewable(); }));

  close_window(*app);
  EXPECT_EQ(app->count("main window close: first-notice"), 1u);
  EXPECT_TRUE(main_window_viewable());

  close_window(*app);
  EXPECT_EQ(app->count("main window close: withdraw-and-hide"), 1u);
  EXPECT_TRUE(eventually([&] { return !main_window_viewable(); }));
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(TrayEndToEnd, WithATrayAndTheNoticeReadACloseOnlyHides) {
  mark_notice_read();
  with_host(Mode::host_registered);
  auto app = start();
  wait_until_set_up(*app);
  ASSERT_TRUE(eventually([&] { return main_window_viewable(); }));

  close_window(*app);
  EXPECT_EQ(app->count("main window close: hide"), 1u);
  EXPECT_TRUE(eventually([&] { return !main_window_viewable(); }));
  EXPECT_TRUE(app->running());

  ASSERT_TRUE(host->click("Open Wendlefax"));
  EXPECT_TRUE(eventually([&] { return main_window_viewable(); }));
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(TrayEndToEnd, WithoutATrayACloseQuitsOnceTheNoticeWasShown) {
  auto app = start();
  ASSERT_TRUE(app->wait_for_output("page call control_status")) << app->error_output();
  ASSERT_TRUE(eventually([&] { return main_window_viewable(); }));

  close_window(*app);
  EXPECT_EQ(app->count("main window close: first-notice"), 1u);
  EXPECT_TRUE(main_window_viewable());
  EXPECT_TRUE(app->running());

  close_window(*app);
  EXPECT_EQ(app->count("main window close: quit"), 1u);
  EXPECT_EQ(app->wait(), 0);
}

TEST_F(TrayEndToEnd, WithoutATrayAndTheNoticeReadACloseQuits) {
  mark_notice_read();
  with_host(Mode::no_host);
  auto app = start();
  ASSERT_TRUE(app->wait_for_output("page call control_status")) << app->error_output();
  ASSERT_TRUE(eventually([&] { return main_window_viewable(); }));
  close_window(*app);
  EXPECT_EQ(app->wait(), 0);
}

}  // namespace
