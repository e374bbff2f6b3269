// The real wendlefax program on a real desktop of the test's own: an Xvfb display, a session
// bus that starts nothing by itself, the Xfce panel with its notification area (a real
// StatusNotifierItem host), the dunst notification server and the accessibility bus. What a
// person meets is read the way it reaches them: the panel's pixels and its menu's words
// (read by OCR from the screen), the page's words through the accessibility bus, and the
// notification from dunst's own record.
//
// Screenshots of the panel, its open menu and the close notices are kept under
// $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "a11y_reader.hpp"
#include "close_request.hpp"
#include "core/json_text.hpp"
#include "e2e_kit.hpp"
#include "real_desktop.hpp"
#include "screen_words.hpp"
#include "support/fake_agent.hpp"
#include "support/fake_tray_host.hpp"
#include "support/hub_home.hpp"
#include "support/program_run.hpp"
#include "support/xvfb_display.hpp"
#include "x_errors.hpp"
#include "x_input.hpp"
#include "x_screen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubRequestLog;
using wf::test::ProgramRun;
using wf::test::XInput;
using wf::test::XScreen;
using wf::test::eventually;
using wf::test::on_path;
using wf::test::window_title;

constexpr const char* ready_line =
    "Wendlefax is running on this Linux machine and is ready to contribute.";

// The bounding box of the pixels of the area that differ between two pictures.
std::optional<XScreen::Area> changed_part(const XScreen::Picture& before,
                                          const XScreen::Picture& after,
                                          const XScreen::Area& area) {
  int left = area.x + area.width, top = area.y + area.height, right = -1, bottom = -1;
  for (int y = area.y; y < area.y + area.height && y < after.height && y < before.height; ++y) {
    for (int x = area.x; x < area.x + area.width && x < after.width && x < before.width; ++x) {
      const auto* p = wf::test::pixel(before, x, y);
      const auto* q = wf::test::pixel(after, x, y);
      if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) continue;
      left = std::min(left, x), top = std::min(top, y);
      right = std::max(right, x), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return XScreen::Area{left, top, right - left + 1, bottom - top + 1};
}

XInput::Point centre(const XScreen::Area& area) {
  return {area.x + area.width / 2, area.y + area.height / 2};
}

Value roster_node(const std::string& id) {
  return {{"id", id}, {"poolId", std::string(wf::test::test_pool_id)}, {"trustState", "admitted"}};
}

class DesktopEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is missing, so there is no display to run on";
    if (auto missing = wf::test::RealDesktop::missing_program()) {
      GTEST_SKIP() << *missing << " is missing (scripts/install-deps installs it)";
    }
    display.emplace();
    // A bus of the test's own whatever the test runner gave: it activates no services, so
    // only what the test starts is on it.
    bus.emplace();
    screen.emplace();
    ASSERT_TRUE(screen->connected()) << "cannot open " << display->name();
    input.emplace();
    ASSERT_TRUE(input->connected()) << "the display offers no XTEST";
    a11y.emplace();
    ASSERT_EQ(a11y->problem(), "");
    agent.emplace(kit.home.root() / "agent" / "control.sock");
    agent->on("status", Value{{"schemaVersion", "zelph.agent-control/1"},
                              {"status", "ok"},
                              {"nodeId", "e2e-node"},
                              {"policyStatus", "loaded"},
                              {"policy", {{"enabled", true}}},
                              {"eligibility", "eligible"}});
    kit.home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", agent->path().string());
    desktop.emplace(kit.home);
  }

  std::unique_ptr<ProgramRun> start(const std::vector<std::string>& args = {}) {
    return std::make_unique<ProgramRun>(
        WF_APP_PROGRAM, args,
        std::map<std::string, std::string>{{"G_MESSAGES_DEBUG", "wendlefax"}});
  }

  bool main_window_viewable() {
    auto window = screen->window_titled(window_title);
    return window && screen->viewable(*window);
  }

  fs::path artifact(const std::string& name) const {
    return wf::test::build_dir() / "test-artifacts" / name;
  }
  void keep(const XScreen::Picture& picture, const std::string& name) {
    EXPECT_TRUE(wf::test::save_png(picture, artifact(name))) << artifact(name);
  }

  // The page's words as the accessibility bus tells them.
  bool page_shows(const std::string& role, const std::string& name) {
    return wf::test::shows(wf::test::read_accessibles("wendlefax"), role, name);
  }

  wf::test::HubKit kit{wf::test::HubHomeVia::pool_record};
  std::optional<wf::test::XvfbDisplay> display;
  std::optional<wf::test::PrivateSessionBus> bus;
  std::optional<XScreen> screen;
  std::optional<XInput> input;
  std::optional<wf::test::AccessibilityBus> a11y;
  std::optional<wf::test::FakeAgent> agent;
  std::optional<wf::test::RealDesktop> desktop;
};

TEST_F(DesktopEndToEnd, TheIconShowsInThePanelAndItsMenuOpensTheWindow) {
  ASSERT_TRUE(desktop->start_panel()) << desktop->problem();
  const auto panel = screen->window_titled("xfce4-panel");
  ASSERT_TRUE(panel);
  const auto panel_area = screen->area_of(*panel);
  ASSERT_TRUE(panel_area) << wf::test::last_x_error();
  const XScreen::Picture empty_panel = screen->capture();

  // A login start waits in the tray: the icon registers with the panel's own watcher and is
  // drawn in the panel, and the window stays hidden.
  auto app = start({"--at-login"});
  ASSERT_TRUE(eventually([&] { return !desktop->tray_items().empty(); })) << app->error_output();
  ASSERT_TRUE(app->wait_for_output("page call control_status")) << app->error_output();
  std::optional<XScreen::Area> icon;
  XScreen::Picture with_icon;
  ASSERT_TRUE(eventually([&] {
    with_icon = screen->capture();
    icon = changed_part(empty_panel, with_icon, *panel_area);
    return icon && icon->width >= 12 && icon->height >= 12;
  })) << "nothing was drawn in the panel";
  keep(wf::test::crop(with_icon, *panel_area), "desktop-panel.png");
  EXPECT_LE(icon->width, 64);
  EXPECT_LE(icon->height, panel_area->height);
  EXPECT_FALSE(main_window_viewable());

  // A click on the icon opens its menu: a window of its own below the panel, showing the
  // daemon's status line and the items.
  const std::vector<XScreen::WindowId> before = screen->viewable_windows();
  input->click(centre(*icon));
  std::optional<XScreen::Area> menu;
  ASSERT_TRUE(eventually([&] {
    for (XScreen::WindowId window : screen->viewable_windows()) {
      if (std::find(before.begin(), before.end(), window) != before.end()) continue;
      menu = screen->area_of(window);
      if (menu && menu->height > 40) return true;
    }
    return false;
  })) << "no menu opened";
  std::vector<wf::test::ScreenLine> lines;
  XScreen::Picture with_menu;
  EXPECT_TRUE(eventually([&] {
    with_menu = screen->capture();
    auto read = wf::test::read_screen_words(with_menu, *menu, artifact("desktop-menu.png"));
    if (!read) return false;
    lines = std::move(*read);
    return wf::test::line_with(lines, ready_line).has_value();
  })) << wf::test::text_of(lines);
  keep(with_menu, "desktop-panel-menu.png");
  for (const char* item : {"Contribute", "Open Wendlefax", "Stop everything now",
                           "Quit Wendlefax"}) {
    EXPECT_TRUE(wf::test::line_with(lines, item)) << item << " is not in\n"
                                                  << wf::test::text_of(lines);
  }

  const auto open = wf::test::line_with(lines, "Open Wendlefax");
  ASSERT_TRUE(open);
  input->click(centre(open->area));
  EXPECT_TRUE(eventually([&] { return main_window_viewable(); })) << wf::test::last_x_error();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->terminate(), 0);
}

// What the first close tells depends on whether a tray shows the icon: without one, closing
// the window quits the app.
TEST_F(DesktopEndToEnd, TheCloseNoticeSaysWhatClosingDoes) {
  struct Case {
    bool panel;
    const char* heading;
    const char* picture;
  };
  for (const Case& c : {Case{false, "Closing this window quits the app", "desktop-close-no-tray.png"},
                        Case{true, "Wendlefax keeps running", "desktop-close-tray.png"}}) {
    SCOPED_TRACE(c.heading);
    if (c.panel) {
      ASSERT_TRUE(desktop->start_panel()) << desktop->problem();
    }
    auto app = start();
    ASSERT_TRUE(app->wait_for_output("page call control_status")) << app->error_output();
    if (c.panel) {
      ASSERT_TRUE(eventually([&] { return !desktop->tray_items().empty(); }));
    }
    std::optional<XScreen::WindowId> window;
    ASSERT_TRUE(eventually([&] {
      window = screen->window_titled(window_title);
      return window && screen->viewable(*window);
    })) << app->error_output();

    ASSERT_TRUE(wf::test::send_close_request(*window)) << wf::test::last_x_error();
    ASSERT_TRUE(app->wait_for_output("main window close: first-notice")) << app->output();
    std::vector<wf::test::Accessible> seen;
    EXPECT_TRUE(eventually([&] {
      seen = wf::test::read_accessibles("wendlefax");
      return wf::test::shows(seen, "heading", c.heading);
    })) << wf::test::names_of(seen, "heading");
    keep(screen->capture(), c.picture);
    EXPECT_TRUE(main_window_viewable());
    EXPECT_TRUE(app->running());
    EXPECT_EQ(app->terminate(), 0);
  }
}

// A device joining the pool held on this machine reaches the person through the desktop's
// notification server. The watcher reads the pool's roster once at start (what is there is
// not news) and again a minute later, so this test takes a little over a minute.
TEST_F(DesktopEndToEnd, ANotificationFromTheWatcherReachesTheServer) {
  ASSERT_TRUE(desktop->start_notification_server()) << desktop->problem();
  const fs::path marker = kit.home.personal_dir() / "config" / "notifications-on";
  fs::create_directories(marker.parent_path());
  wf::test::write_file(marker, "", 0600);

  // The page reads the roster too. Until the test knows that the watcher's first reading was
  // answered, the roster holds one device; then a second one joins. An answer of one device
  // beyond the page's own calls can only have gone to the watcher.
  auto joined = std::make_shared<std::atomic<bool>>(false);
  auto answered_alone = std::make_shared<std::atomic<std::size_t>>(0);
  kit.hub.on("GET", "/v1/operator/nodes", [joined, answered_alone](const HubRequestLog&) {
    if (joined->load()) {
      return HubAnswer::json(200, {{"nodes", Value::array({roster_node("n1"), roster_node("n2")})}});
    }
    answered_alone->fetch_add(1);
    return HubAnswer::json(200, {{"nodes", Value::array({roster_node("n1")})}});
  });
  kit.hub.on("GET", "/v1/operator/sealed-files", HubAnswer::json(200, {{"files", Value::array()}}));
  kit.hub.on("GET", "/v1/operator/job-groups", HubAnswer::json(200, {{"groups", Value::array()}}));

  auto app = start();
  ASSERT_TRUE(eventually([&] {
    return answered_alone->load() > app->count("page call hub_node_roster");
  })) << app->error_output();
  joined->store(true);

  std::vector<wf::test::RealDesktop::Notification> shown;
  EXPECT_TRUE(eventually(
      [&] {
        shown = desktop->notifications();
        return !shown.empty();
      },
      150s))
      << app->error_output();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "A device joined your pool");
  EXPECT_EQ(shown[0].body, "Open Wendlefax to see the devices in your pool.");
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
