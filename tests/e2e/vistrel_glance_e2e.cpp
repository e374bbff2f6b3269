// The Vistrel tile of At a glance and the Escape rule while a Vistrel connection action runs,
// in the real wendlefax program on a display of the test's own, against a fake agent daemon
// and the fake app gateway. Words are read through the accessibility bus; screenshots are kept
// under $WF_BUILD_DIR/test-artifacts/.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/json_text.hpp"
#include "e2e_run.hpp"
#include "support/fake_agent.hpp"
#include "support/fake_app_gateway.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::ProgramRun;
using wf::test::eventually;

// How long the gateway holds its answer to the connection request: the action stays busy
// until the client's own 5 s limit ends it.
constexpr auto held_connect = 12s;

class VistrelGlanceEndToEnd : public wf::test::DaemonRun {
 protected:
  void arrange() override { serve_app_gateway(); }

  // Starts the program (in the night look when asked) and waits for its window.
  std::unique_ptr<ProgramRun> start(bool dark = false) {
    auto app = start_app("page call control_status",
                         {.look = dark ? wf::test::Look::night : wf::test::Look::day});
    EXPECT_TRUE(app->wait_for_output("page call control_status", 2)) << app->error_output();
    return app;
  }

  bool shows(std::string_view role, std::string_view name) {
    return wf::test::shows(read_page(), role, name);
  }
  // Whether Depth's Vistrel section is the layer shown: its "Request connection" stands in the
  // page (a hidden layer is not in the tree at all), scrolled into the window or not.
  bool in_vistrel_section() { return present("push button", "Request connection"); }
};

TEST_F(VistrelGlanceEndToEnd, TheTileIsReadEverySecondAndStaysHiddenWithThisBuildsAnswer) {
  auto app = start();
  // The reading runs once when wired and then every second while the page shows.
  ASSERT_TRUE(app->wait_for_output("page call vistrel_playback", 4)) << app->output();
  // At a glance stands with its tiles; the Vistrel tile is not among them, since this build
  // reports no playback.
  // The card's eyebrow is drawn, and so read, in capitals.
  ASSERT_TRUE(eventually([&] { return page_holds_words("AT A GLANCE"); })) << everything_named();
  EXPECT_TRUE(holds("Machines swimming")) << everything_named();
  EXPECT_FALSE(page_holds_words("Playing")) << everything_named();
  const bool show_button = std::any_of(seen.begin(), seen.end(), [](const wf::test::Accessible& a) {
    return a.role == "push button" && a.name == "Show" && a.states.find("visible") != std::string::npos;
  });
  EXPECT_FALSE(show_button) << everything_named();
  keep("vistrel-glance-day.png");
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(VistrelGlanceEndToEnd, EscapeDoesNotLeaveDepthWhileAConnectionActionRuns) {
  gateway->script("POST", "/v1/app/connect",
                  {.status = 503, .body = R"({"schemaVersion":"zelph.app-gateway/1","status":"error","code":"busy"})",
                   .delay = held_connect});
  auto app = start(/*dark=*/true);
  wf::test::PageKeys keys(*input, *window, area);
  ASSERT_TRUE(keys.open_depth()) << everything_named();
  ASSERT_TRUE(eventually([&] { return page_holds_words("Consent rails"); })) << everything_named();
  ASSERT_TRUE(keys.open_section("Vistrel")) << everything_named();
  ASSERT_TRUE(eventually([&] { return in_vistrel_section(); })) << everything_named();
  // The shipped page keeps the viewing permissions hidden.
  EXPECT_FALSE(page_holds_words("Viewing permissions")) << everything_named();
  EXPECT_FALSE(page_holds_words("Saved choices")) << everything_named();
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
