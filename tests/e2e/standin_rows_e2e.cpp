// What scripts/try shows of the stand-in pool's social data, in the real wendlefax program:
// the Telegram bridge's row in the connected apps card (Depth › Consent rails), whose Revoke
// disconnects the bridge, and the knowledge rows beside the models (Depth › Intelligence), in
// the day and the night look. Each step is read through the accessibility bus; screenshots are
// kept under $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "a11y_reader.hpp"
#include "e2e_kit.hpp"
#include "page_keys.hpp"
#include "support/program_run.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb_display.hpp"
#include "x_input.hpp"
#include "x_screen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::test::ProgramRun;
using wf::test::XInput;
using wf::test::XScreen;
using wf::test::eventually;
using wf::test::on_path;
using wf::test::window_title;

class StandinRowsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is missing, so there is no display to run on";
    display.emplace();
    screen.emplace();
    ASSERT_TRUE(screen->connected()) << "cannot open " << display->name();
    input.emplace();
    ASSERT_TRUE(input->connected()) << "the display offers no XTEST";
    a11y.emplace();
    ASSERT_EQ(a11y->problem(), "");
    fs::create_directories(scratch / "data");
    fs::create_directories(scratch / "pool");
    home.set_env("XDG_DATA_HOME", (scratch / "data").string());
    home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", (scratch / "pool" / "control.sock").string());
    home.set_env("ZELPH_HUB_HOME", (scratch / "hub").string());
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      home.unset_env(name);
    }
    pool.emplace(wf::test::build_dir() / "wendlefax-standin-pool",
                 std::vector<std::string>{"--socket", (scratch / "pool" / "control.sock").string(),
                                          "--seed", "--hub-home", (scratch / "hub").string(),
                                          "--log", (scratch / "pool" / "requests.log").string()});
    ASSERT_TRUE(pool->wait_for_output("ready")) << pool->error_output();
  }

  std::unique_ptr<ProgramRun> start(bool dark) {
    std::map<std::string, std::string> env{{"G_MESSAGES_DEBUG", "wendlefax"}};
    if (dark) {
      const fs::path config = home.root() / "config";
      fs::create_directories(config / "gtk-3.0");
      std::ofstream(config / "gtk-3.0" / "settings.ini")
          << "[Settings]\ngtk-application-prefer-dark-theme=true\n";
      env["XDG_CONFIG_HOME"] = config.string();
    }
    auto app = std::make_unique<ProgramRun>(WF_APP_PROGRAM, std::vector<std::string>{}, env);
    EXPECT_TRUE(app->wait_for_output("page call collections_list")) << app->error_output();
    EXPECT_TRUE(eventually([&] {
      window = screen->window_titled(window_title);
      return window && screen->viewable(*window) && screen->area_of(*window);
    }));
    area = *screen->area_of(*window);
    return app;
  }

  bool shows(std::string_view words, std::chrono::seconds limit = 60s) {
    return eventually([&] { return wf::test::shows_words(wf::test::read_accessibles("wendlefax"), words); },
                      limit);
  }

  void keep(const std::string& name) { wf::test::keep(wf::test::capture_still(*screen, area), name); }

  void walk(bool dark) {
    const std::string look = dark ? "-night" : "-day";
    auto app = start(dark);
    wf::test::PageKeys keys(*input, *window, area);
    // Depth opens on Consent rails, whose connected apps card carries the bridge's row; the
    // card lies below the fold, and focusing its Revoke brings it into view.
    ASSERT_TRUE(keys.open_depth());
    ASSERT_TRUE(keys.focus("Revoke the Telegram bridge"));
    ASSERT_TRUE(shows("bridge: Telegram → Pemblo (door telegram, unverified) · since 2026-03-01T09:05:00Z"));
    keep("standin-apps-bridge-row" + look + ".png");

    // Depth › Intelligence: the knowledge line and the stand-in's collection beside the models.
    ASSERT_TRUE(keys.open_section("Intelligence"));
    ASSERT_TRUE(shows("knowledge · 1 collection · listed beside the models, never among them"));
    ASSERT_TRUE(shows("2 documents · 42 chunks · 384 wide · ready"));
    // The row's chip draws its words in capitals, and the accessibility bus may tell them
    // either way.
    ASSERT_TRUE(eventually(
        [&] {
          const auto seen = wf::test::read_accessibles("wendlefax");
          return wf::test::shows_words(seen, "knowledge · 2 sources · answers with it in chat") ||
                 wf::test::shows_words(seen, "KNOWLEDGE · 2 SOURCES · ANSWERS WITH IT IN CHAT");
        },
        60s));
    keep("standin-knowledge-rows" + look + ".png");

    // Back on Consent rails, Revoke disconnects the bridge and its row goes.
    ASSERT_TRUE(keys.open_section("Consent rails"));
    ASSERT_TRUE(keys.focus("Revoke the Telegram bridge"));
    input->key("Return");
    ASSERT_TRUE(shows("disconnected — the stand-in forgot the token"));
    ASSERT_TRUE(eventually([&] {
      return !wf::test::shows_words(wf::test::read_accessibles("wendlefax"), "bridge: Telegram →");
    }));
    EXPECT_EQ(app->terminate(), 0);
  }

  wf::test::TempHome home;
  fs::path scratch = fs::canonical(home.root()) / "scratch";
  std::optional<ProgramRun> pool;
  std::optional<wf::test::XvfbDisplay> display;
  std::optional<XScreen> screen;
  std::optional<XInput> input;
  std::optional<wf::test::AccessibilityBus> a11y;
  std::optional<XScreen::WindowId> window;
  XScreen::Area area;
};

TEST_F(StandinRowsEndToEnd, TheBridgeRowAndTheKnowledgeRowsShowTheStandinsDataInTheDayLook) {
  walk(false);
}

TEST_F(StandinRowsEndToEnd, TheBridgeRowAndTheKnowledgeRowsShowTheStandinsDataInTheNightLook) {
  walk(true);
}

}  // namespace
