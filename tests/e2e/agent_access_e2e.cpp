// The agent access configuration of Depth › Consent rails in the real wendlefax program, on a
// display of the test's own, against the stand-in pool: the Agent access switch turned on
// reaches the daemon as a policy write, and the command line and the JSON configuration that
// point a local agent client at the agent executable are then read through the accessibility
// bus, in the day and the night look. Screenshots go to $WF_BUILD_DIR/test-artifacts/.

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
using wf::test::eventually;
using wf::test::ProgramRun;
using wf::test::XInput;
using wf::test::XScreen;

constexpr const char* app_name = "wendlefax";
// The executable the application names (the environment is its first source).
constexpr const char* agent_executable = "/opt/wendlefax/bin/wendlefax-agent";

class AgentAccessEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wf::test::on_path("Xvfb")) GTEST_SKIP() << "Xvfb is missing, so there is no display to run on";
    display.emplace();
    screen.emplace();
    ASSERT_TRUE(screen->connected()) << "cannot open " << display->name();
    input.emplace();
    ASSERT_TRUE(input->connected()) << "the display offers no XTEST";
    a11y.emplace();
    ASSERT_EQ(a11y->problem(), "");
    root = fs::canonical(home.root());
    fs::create_directories(root / "pool");
    home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", (root / "pool" / "control.sock").string());
    home.set_env("ZELPH_HUB_HOME", (root / "hub").string());
    home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", agent_executable);
    home.set_env("no_proxy", "127.0.0.1,localhost");
    home.set_env("NO_PROXY", "127.0.0.1,localhost");
    pool.emplace(wf::test::build_dir() / "wendlefax-standin-pool",
                 std::vector<std::string>{"--socket", (root / "pool" / "control.sock").string(),
                                          "--hub-home", (root / "hub").string(), "--log",
                                          request_log().string(), "--seed"});
    ASSERT_TRUE(pool->wait_for_output("ready")) << pool->error_output();
  }

  fs::path request_log() const { return root / "pool" / "requests.log"; }

  std::unique_ptr<ProgramRun> start_app(bool dark) {
    std::map<std::string, std::string> env{{"G_MESSAGES_DEBUG", "wendlefax"}};
    if (dark) {
      const fs::path config = root / "config";
      fs::create_directories(config / "gtk-3.0");
      std::ofstream(config / "gtk-3.0" / "settings.ini")
          << "[Settings]\ngtk-application-prefer-dark-theme=true\n";
      env["XDG_CONFIG_HOME"] = config.string();
    }
    auto app = std::make_unique<ProgramRun>(WF_APP_PROGRAM, std::vector<std::string>{}, env);
    EXPECT_TRUE(app->wait_for_output("page call control_status", 2)) << app->error_output();
    EXPECT_TRUE(eventually([&] {
      window = screen->window_titled(wf::test::window_title);
      return window && screen->viewable(*window) && screen->area_of(*window);
    }));
    area = *screen->area_of(*window);
    return app;
  }

  const std::vector<wf::test::Accessible>& read_page() {
    seen = wf::test::read_accessibles(app_name);
    return seen;
  }
  // Whether a visible accessible's name or text holds the words, scrolled into the window or
  // not (Depth's sections are longer than the window).
  bool page_holds_words(std::string_view words) {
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
      out += a.role + ": " + a.name + " [" + a.states + "] " + a.text.substr(0, 200) + "\n";
    }
    return out;
  }

  std::string read_text(const fs::path& path) const {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Turns Agent access on from Depth › Consent rails and reads the configuration it shows.
  void turn_on_and_read(bool dark, const std::string& look) {
    auto app = start_app(dark);
    wf::test::PageKeys keys(*input, *window, area);
    ASSERT_TRUE(keys.open_depth()) << everything_named();
    ASSERT_TRUE(eventually([&] { return page_holds_words("Consent rails"); })) << everything_named();
    // Off as the stand-in starts: nothing of the configuration stands on the page.
    EXPECT_FALSE(page_holds_words("claude mcp add")) << everything_named();
    ASSERT_TRUE(keys.focus("Agent access", "toggle button")) << everything_named();
    input->key("space");
    ASSERT_TRUE(app->wait_for_output("page call control_policy_write")) << app->output();
    ASSERT_TRUE(eventually([&] {
      return read_text(request_log()).find("\"agentAccess\":true") != std::string::npos;
    })) << read_text(request_log());

    const std::string command_line =
        std::string("claude mcp add wendlefax -- ") + agent_executable + " mcp";
    ASSERT_TRUE(eventually([&] { return page_holds_words(command_line); })) << everything_named();
    EXPECT_TRUE(page_holds_words("\"mcpServers\": {")) << everything_named();
    EXPECT_TRUE(page_holds_words(std::string("\"command\": \"") + agent_executable + "\""))
        << everything_named();
    EXPECT_TRUE(page_holds_words("JSON configuration")) << everything_named();
    std::this_thread::sleep_for(700ms);
    wf::test::keep(wf::test::capture_still(*screen, area), "agent-access-config-" + look + ".png");
    EXPECT_EQ(app->terminate(), 0);
  }

  wf::test::TempHome home;
  fs::path root;
  std::optional<ProgramRun> pool;
  std::optional<wf::test::XvfbDisplay> display;
  std::optional<XScreen> screen;
  std::optional<XInput> input;
  std::optional<wf::test::AccessibilityBus> a11y;
  std::optional<XScreen::WindowId> window;
  XScreen::Area area;
  std::vector<wf::test::Accessible> seen;
};

TEST_F(AgentAccessEndToEnd, TheConfigurationShowsWhenTheSwitchIsTurnedOnInTheDayLook) {
  turn_on_and_read(/*dark=*/false, "day");
}

TEST_F(AgentAccessEndToEnd, TheConfigurationShowsWhenTheSwitchIsTurnedOnInTheNightLook) {
  turn_on_and_read(/*dark=*/true, "night");
}

}  // namespace
