// The pools strip and the guests of the real wendlefax program on a display of the test's own,
// against the stand-in pool (its daemon and its hub, this machine holding the hub's home as
// the machine that started the pool): the strip expanded shows Home Pool's row, its Contribute
// switch flipped reaches the daemon as a policy write, and in Depth › Pools an invite code is
// minted, the made-up guest that joins with it waits as pending, and Admit lets it in.
// Screenshots of each step go to $WF_BUILD_DIR/test-artifacts/.
//
// The walk moves with Tab and finds each control by the name a screen reader hears.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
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

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PoolsStripEndToEnd : public ::testing::Test {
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

    // The hub home is named by its canonical path (the operator credential is read only
    // through one).
    root = fs::canonical(home.root());
    fs::create_directories(root / "pool");
    home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", (root / "pool" / "control.sock").string());
    home.set_env("ZELPH_HUB_HOME", (root / "hub").string());
    home.set_env("no_proxy", "127.0.0.1,localhost");
    home.set_env("NO_PROXY", "127.0.0.1,localhost");
    pool.emplace(wf::test::build_dir() / "wendlefax-standin-pool",
                 std::vector<std::string>{"--socket", (root / "pool" / "control.sock").string(),
                                          "--hub-home", (root / "hub").string(), "--log",
                                          request_log().string(), "--seed"});
    ASSERT_TRUE(pool->wait_for_output("ready")) << pool->error_output();
  }

  fs::path request_log() const { return root / "pool" / "requests.log"; }

  std::unique_ptr<ProgramRun> start_app() {
    auto app = std::make_unique<ProgramRun>(WF_APP_PROGRAM, std::vector<std::string>{},
                                            std::map<std::string, std::string>{
                                                {"G_MESSAGES_DEBUG", "wendlefax"}});
    EXPECT_TRUE(app->wait_for_output("page call app_identity")) << app->error_output();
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
  bool page_shows_words(std::string_view words) { return wf::test::shows_words(read_page(), words); }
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

  // The focused accessible's name, or "" when none of the page's holds the focus.
  std::string focused_name() {
    for (const auto& a : read_page()) {
      if (a.states.find("focused") != std::string::npos && a.role != "document web" &&
          !a.name.empty()) {
        return a.name;
      }
    }
    return "";
  }

  // Tabs until the focused control's name holds the words (the strip's toggle is named by its
  // lights and its summary, which follow the readings).
  bool focus_holding(std::string_view words, int limit = 40) {
    for (int presses = 0;; ++presses) {
      if (focused_name().find(words) != std::string::npos) return true;
      if (presses == limit) return false;
      const std::string before = focused_name();
      input->key("Tab");
      eventually([&] { return focused_name() != before; }, 10s);
    }
  }

  wf::test::PageKeys keys() { return wf::test::PageKeys(*input, *window, area); }

  void keep(const std::string& name) {
    std::this_thread::sleep_for(700ms);
    const fs::path artifact = wf::test::build_dir() / "test-artifacts" / name;
    EXPECT_TRUE(wf::test::save_png(screen->capture(), artifact)) << artifact;
  }

  // The daemon's request lines that hold every one of the words.
  bool logged(std::initializer_list<std::string_view> words) {
    std::istringstream lines(read_text(request_log()));
    for (std::string line; std::getline(lines, line);) {
      if (std::all_of(words.begin(), words.end(),
                      [&](std::string_view w) { return line.find(w) != std::string::npos; })) {
        return true;
      }
    }
    return false;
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

TEST_F(PoolsStripEndToEnd, TheStripsSwitchReachesTheDaemonAndAGuestIsInvitedAndAdmitted) {
  auto app = start_app();
  ASSERT_TRUE(eventually([&] { return page_shows_words("1 pool"); })) << everything_named();

  // The strip's toggle, found by its summary; expanding it puts the focus on Home Pool's
  // Contribute, which shows the daemon's policy (on, as the stand-in starts).
  keys().take_keyboard();
  ASSERT_TRUE(focus_holding("1 pool")) << everything_named();
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return focused_name() == "Contribute · Home Pool"; }))
      << everything_named();
  ASSERT_TRUE(eventually([&] { return page_shows_words("Use · on · your pool"); }))
      << everything_named();
  EXPECT_TRUE(page_shows_words("Home Pool"));
  keep("pools-strip-expanded.png");

  // The flip turns this machine's contribution off through the daemon's policy write.
  EXPECT_FALSE(logged({"policy-write"}));
  input->key("space");
  ASSERT_TRUE(app->wait_for_output("page call control_policy_write")) << app->output();
  ASSERT_TRUE(eventually([&] { return logged({"policy-write", "\"enabled\":false"}); }))
      << read_text(request_log());
  keep("pools-strip-contribute-off.png");

  // Escape folds the strip; Depth › Pools holds the owner's guest panels.
  input->key("Escape");
  ASSERT_TRUE(keys().open_depth()) << everything_named();
  ASSERT_TRUE(keys().open_section("Pools")) << everything_named();
  ASSERT_TRUE(eventually([&] { return page_holds_words("Invite someone"); })) << everything_named();
  // The guest may run sealed-sandbox shards of this pool's jobs.
  ASSERT_TRUE(keys().focus("WASM batch — sealed-sandbox shards of your jobs", "toggle button"))
      << everything_named();
  input->key("space");
  ASSERT_TRUE(keys().focus("Make an invite code")) << everything_named();
  input->key("Return");
  ASSERT_TRUE(app->wait_for_output("page call guest_invitation_new")) << app->output();
  ASSERT_TRUE(eventually([&] { return page_holds_words("minted — spent by one join"); }))
      << everything_named();
  // The made-up guest joined with the code and waits for the owner's tap.
  ASSERT_TRUE(eventually([&] { return page_holds_words("1 pending · 0 admitted"); }, 30s))
      << everything_named();
  keep("pools-strip-guest-pending.png");

  ASSERT_TRUE(keys().focus("Admit")) << everything_named();
  input->key("Return");
  ASSERT_TRUE(app->wait_for_output("page call guest_admit")) << app->output();
  ASSERT_TRUE(eventually([&] { return page_holds_words("0 pending · 1 admitted"); }, 30s))
      << everything_named();
  keep("pools-strip-guest-admitted.png");
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
