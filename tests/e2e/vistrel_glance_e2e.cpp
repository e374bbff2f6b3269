// The Vistrel tile of At a glance and the Escape rule while a Vistrel connection action runs,
// in the real wendlefax program on a display of the test's own, against a fake agent daemon
// and the fake app gateway. Words are read through the accessibility bus; screenshots are kept
// under $WF_BUILD_DIR/test-artifacts/.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/json_text.hpp"
#include "a11y_reader.hpp"
#include "e2e_kit.hpp"
#include "page_keys.hpp"
#include "support/daemon_kit.hpp"
#include "support/fake_agent.hpp"
#include "support/fake_app_gateway.hpp"
#include "support/program_run.hpp"
#include "support/xvfb_display.hpp"
#include "x_input.hpp"
#include "x_screen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::AgentRequest;
using wf::test::ProgramRun;
using wf::test::XInput;
using wf::test::XScreen;
using wf::test::eventually;
using wf::test::keep;
using wf::test::on_path;
using wf::test::window_title;

constexpr const char* node = "e2e-node";
constexpr const char* app_name = "wendlefax";
// How long the gateway holds its answer to the connection request: the action stays busy
// until the client's own 5 s limit ends it.
constexpr auto held_connect = 12s;

class VistrelGlanceEndToEnd : public ::testing::Test {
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
    daemon.configure(node);
    const fs::path run_dir = daemon.agent.path().parent_path();
    ::chmod(run_dir.c_str(), 0700);
    gateway.emplace(run_dir / "app-gateway.json");
    daemon.agent.on("status", [this](const AgentRequest&) {
      Value status = daemon.status_ok(node);
      status["policyStatus"] = "loaded";
      status["policy"] = Value{{"enabled", true}, {"effectiveAppConnections", true}};
      status["eligibility"] = "eligible";
      status["apps"] = gateway->registry().apps();
      return AgentAnswer::json(status);
    });
  }

  // Starts the program (in the night look when asked) and waits for its window.
  std::unique_ptr<ProgramRun> start(bool dark = false) {
    std::map<std::string, std::string> env{{"G_MESSAGES_DEBUG", "wendlefax"}};
    if (dark) {
      const fs::path config = daemon.home.root() / "config";
      fs::create_directories(config / "gtk-3.0");
      std::ofstream(config / "gtk-3.0" / "settings.ini")
          << "[Settings]\ngtk-application-prefer-dark-theme=true\n";
      env["XDG_CONFIG_HOME"] = config.string();
    }
    auto app = std::make_unique<ProgramRun>(WF_APP_PROGRAM, std::vector<std::string>{}, env);
    EXPECT_TRUE(app->wait_for_output("page call control_status")) << app->error_output();
    EXPECT_TRUE(eventually([&] {
      window = screen->window_titled(window_title);
      return window && screen->viewable(*window) && screen->area_of(*window);
    }));
    area = *screen->area_of(*window);
    EXPECT_TRUE(app->wait_for_output("page call control_status", 2)) << app->error_output();
    return app;
  }

  const std::vector<wf::test::Accessible>& read_page() {
    seen = wf::test::read_accessibles(app_name);
    return seen;
  }
  bool shows(std::string_view role, std::string_view name) {
    return wf::test::shows(read_page(), role, name);
  }
  // Whether a visible accessible's name or text holds the words, scrolled into the window or
  // not.
  bool holds_words(std::string_view words) {
    const auto& all = read_page();
    return std::any_of(all.begin(), all.end(), [&](const wf::test::Accessible& a) {
      return a.states.find("visible") != std::string::npos &&
             (a.name.find(words) != std::string::npos || a.text.find(words) != std::string::npos);
    });
  }
  std::string everything_named() const {
    std::string out;
    for (const auto& a : seen) {
      if (a.name.empty() && a.text.empty()) continue;
      out += a.role + ": " + a.name + " [" + a.states + "] " + a.text.substr(0, 120) + "\n";
    }
    return out;
  }
  // Whether Depth's Vistrel section is the layer shown: its "Request connection" stands in the
  // page (a hidden layer is not in the tree at all), scrolled into the window or not.
  bool in_vistrel_section() {
    const auto& all = read_page();
    return std::any_of(all.begin(), all.end(), [](const wf::test::Accessible& a) {
      return a.role == "push button" && a.name == "Request connection" &&
             a.states.find("visible") != std::string::npos;
    });
  }

  void keep_still(const std::string& name) {
    keep(wf::test::capture_still(*screen, area), name);
  }

  wf::test::DaemonHome daemon;
  std::optional<wf::test::FakeAppGateway> gateway;
  std::optional<wf::test::XvfbDisplay> display;
  std::optional<XScreen> screen;
  std::optional<XInput> input;
  std::optional<wf::test::AccessibilityBus> a11y;
  std::optional<XScreen::WindowId> window;
  XScreen::Area area;
  std::vector<wf::test::Accessible> seen;
};

TEST_F(VistrelGlanceEndToEnd, TheTileIsReadEverySecondAndStaysHiddenWithThisBuildsAnswer) {
  auto app = start();
  // The reading runs once when wired and then every second while the page shows.
  ASSERT_TRUE(app->wait_for_output("page call vistrel_playback", 4)) << app->output();
  // At a glance stands with its tiles; the Vistrel tile is not among them, since this build
  // reports no playback.
  // The card's eyebrow is drawn, and so read, in capitals.
  ASSERT_TRUE(eventually([&] { return holds_words("AT A GLANCE"); })) << everything_named();
  EXPECT_TRUE(holds_words("Machines swimming")) << everything_named();
  EXPECT_FALSE(holds_words("Playing")) << everything_named();
  const bool show_button = std::any_of(seen.begin(), seen.end(), [](const wf::test::Accessible& a) {
    return a.role == "push button" && a.name == "Show" && a.states.find("visible") != std::string::npos;
  });
  EXPECT_FALSE(show_button) << everything_named();
  keep_still("vistrel-glance-day.png");
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(VistrelGlanceEndToEnd, EscapeDoesNotLeaveDepthWhileAConnectionActionRuns) {
  gateway->script("POST", "/v1/app/connect",
                  {.status = 503, .body = R"({"schemaVersion":"zelph.app-gateway/1","status":"error","code":"busy"})",
                   .delay = held_connect});
  auto app = start(/*dark=*/true);
  wf::test::PageKeys keys(*input, *window, area);
  ASSERT_TRUE(keys.open_depth()) << everything_named();
  ASSERT_TRUE(eventually([&] { return holds_words("Consent rails"); })) << everything_named();
  ASSERT_TRUE(keys.open_section("Vistrel")) << everything_named();
  ASSERT_TRUE(eventually([&] { return in_vistrel_section(); })) << everything_named();
  // The shipped page keeps the viewing permissions hidden.
  EXPECT_FALSE(holds_words("Viewing permissions")) << everything_named();
  EXPECT_FALSE(holds_words("Saved choices")) << everything_named();
  ASSERT_TRUE(keys.focus("Request connection")) << everything_named();
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return !gateway->requests("/v1/app/connect").empty(); }))
      << app->output();
  // While the gateway holds its answer (the client gives up after 5 s), Escape leaves Depth
  // alone.
  input->key("Escape");
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(in_vistrel_section()) << "Escape left Depth while the request ran\n"
                                    << everything_named();
  EXPECT_FALSE(shows("push button", "⚙ Depth")) << everything_named();
  keep(screen->capture(), "vistrel-escape-held-night.png");

  // Once it has answered, Escape brings the Surface back (a poll under way may hold a key
  // back for a moment, so it is pressed again until it is taken).
  ASSERT_TRUE(eventually(
      [&] {
        input->key("Escape");
        std::this_thread::sleep_for(300ms);
        return !in_vistrel_section();
      },
      held_connect + 30s))
      << everything_named();
  EXPECT_TRUE(eventually([&] { return shows("push button", "⚙ Depth"); })) << everything_named();
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
