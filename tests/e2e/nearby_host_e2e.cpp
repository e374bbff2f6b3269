// Adding a device nearby in the real wendlefax program on a display of the test's own, against
// the stand-in pool as scripts/try runs it: on the machine that holds its pool's hub, the
// Surface's Add a device nearby card shows six digits from the stand-in agent's nearby-host, a
// made-up device on the network tries them (once wrong, then right) and joins, and the card
// lists it with its Remove button. Screenshots of each step go to
// $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "a11y_reader.hpp"
#include "core/json_text.hpp"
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

class NearbyHostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wf::test::on_path("Xvfb"))
      GTEST_SKIP() << "Xvfb is missing, so there is no display to run on";
    display.emplace();
    screen.emplace();
    ASSERT_TRUE(screen->connected()) << "cannot open " << display->name();
    input.emplace();
    ASSERT_TRUE(input->connected()) << "the display offers no XTEST";
    a11y.emplace();
    ASSERT_EQ(a11y->problem(), "");

    // The world scripts/try makes for the stand-in pool, inside the test's home: a machine
    // that created its pool (its hub served here), the stand-in as the agent executable, and
    // the nearby rendezvous with its made-up visitor.
    root = fs::canonical(home.root());
    fs::create_directories(root / "pool");
    const fs::path standin = wf::test::build_dir() / "wendlefax-standin-pool";
    home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", (root / "pool" / "control.sock").string());
    home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", standin.string());
    home.set_env("ZELPH_HUB_HOME", (root / "hub").string());
    home.set_env("WENDLEFAX_STANDIN_NEARBY_DIR", (root / "nearby").string());
    home.set_env("WENDLEFAX_STANDIN_NEARBY_VISITOR", "1");
    home.set_env("no_proxy", "127.0.0.1,localhost");
    home.set_env("NO_PROXY", "127.0.0.1,localhost");
    pool.emplace(standin,
                 std::vector<std::string>{"--socket", (root / "pool" / "control.sock").string(),
                                          "--seed", "--hub-home", (root / "hub").string(), "--log",
                                          (root / "pool" / "requests.log").string()});
    ASSERT_TRUE(pool->wait_for_output("ready")) << pool->error_output();
  }

  std::unique_ptr<ProgramRun> start_app() {
    auto app = std::make_unique<ProgramRun>(
        WF_APP_PROGRAM, std::vector<std::string>{},
        std::map<std::string, std::string>{{"G_MESSAGES_DEBUG", "wendlefax"}});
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
  bool present(std::string_view role, std::string_view name) {
    const auto& all = read_page();
    return std::any_of(all.begin(), all.end(), [&](const wf::test::Accessible& a) {
      return a.role == role && a.name == name && a.states.find("visible") != std::string::npos;
    });
  }
  // A shown accessible whose name or text matches the pattern whole; its words.
  std::optional<std::string> shown_matching(const std::regex& pattern) {
    for (const auto& a : read_page()) {
      if (a.states.find("visible") == std::string::npos) continue;
      for (const std::string* words : {&a.name, &a.text}) {
        if (std::regex_match(*words, pattern)) return *words;
      }
    }
    return std::nullopt;
  }
  bool page_shows_words(std::string_view words) {
    return wf::test::shows_words(read_page(), words);
  }
  std::string everything_named() const {
    std::string out;
    for (const auto& a : seen) {
      if (a.name.empty() && a.text.empty()) continue;
      out += a.role + ": " + a.name + " [" + a.states + "] " + a.text.substr(0, 300) + "\n";
    }
    return out;
  }

  void keep(const std::string& name) {
    std::this_thread::sleep_for(700ms);
    const fs::path artifact = wf::test::build_dir() / "test-artifacts" / name;
    EXPECT_TRUE(wf::test::save_png(screen->capture(), artifact)) << artifact;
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

TEST_F(NearbyHostEndToEnd, SixDigitsShowAndTheDeviceThatProvesThemJoinsAndIsListed) {
  auto app = start_app();
  ASSERT_TRUE(eventually([&] { return present("push button", "Show six digits"); }))
      << everything_named();
  keep("nearby-host-card.png");

  wf::test::PageKeys keys(*input, *window, area);
  keys.take_keyboard();
  ASSERT_TRUE(keys.focus("Show six digits")) << everything_named();
  input->key("Return");
  ASSERT_TRUE(app->wait_for_output("page call nearby_host_start")) << app->output();

  // The digits the stand-in's host shows, as two groups of three, with Stop beside them.
  const std::regex grouped("[0-9]{3} [0-9]{3}");
  std::optional<std::string> digits;
  ASSERT_TRUE(eventually([&] { return (digits = shown_matching(grouped)).has_value(); }))
      << everything_named() << app->error_output();
  EXPECT_TRUE(present("push button", "Stop")) << everything_named();
  EXPECT_FALSE(present("push button", "Show six digits"));
  const auto host = wf::json::parse(read_text(root / "nearby" / "host.json"));
  if (host && host->is_object() && host->contains("digits")) {
    EXPECT_EQ(digits->substr(0, 3) + digits->substr(4), (*host)["digits"].get<std::string>());
  }
  EXPECT_TRUE(page_shows_words("Type these into Join a pool on the other device"))
      << everything_named();
  keep("nearby-host-digits.png");

  // The made-up device types wrong digits first, then the right ones, and joins: the card lists
  // it by the first eight characters of its node id, removable for its minute.
  ASSERT_TRUE(
      eventually([&] { return page_shows_words("Joined since these digits were shown:"); }, 60s))
      << everything_named();
  const std::string visitor = read_text(root / "nearby" / "visitors").substr(0, 8);
  ASSERT_EQ(visitor.size(), 8u);
  EXPECT_TRUE(present("list item", "device " + visitor)) << everything_named();
  EXPECT_TRUE(shown_matching(std::regex("Remove \\([0-9]+ s\\)")).has_value())
      << everything_named();
  // For the picture the card is brought into view: the focus goes back to its button (and, on
  // a short walk on, to the row's Remove button when its counting name holds still long
  // enough; the picture is taken either way).
  ASSERT_TRUE(keys.focus("Show six digits")) << everything_named();
  if (const auto remove = shown_matching(std::regex("Remove \\([0-9]+ s\\)"))) {
    (void)keys.focus(*remove, "push button", false, 20);
  }
  keep("nearby-host-joined.png");
  EXPECT_NE(app->output().find("page call nearby_host_state"), std::string::npos);
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
