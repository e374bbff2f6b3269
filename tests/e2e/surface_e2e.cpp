// The Surface and Depth of the real wendlefax program, driven with the keyboard and pointer of
// a display of the test's own, against a fake agent daemon: a section found by search and
// left again with Escape, a door turned off from its summary (the daemon sees the policy
// requests), and the readiness card moving from a blocking finding to ready as the daemon's
// readiness answer changes. Screenshots of each step are kept under
// $WF_BUILD_DIR/test-artifacts/ for a person to look at.
//
// No window manager runs on the test's display, so the window takes the keyboard only once it
// is clicked; the tests click the window-only band (this desktop has no tray) and then move
// with Tab as a keyboard user does.

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/json_text.hpp"
#include "e2e_run.hpp"
#include "support/fake_agent.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::AgentRequest;
using wf::test::ProgramRun;
using wf::test::XScreen;
using wf::test::alike;
using wf::test::eventually;
using wf::test::pixel;

constexpr const char* surface_node = "e2e-node";
const std::string revision(64, 'a');

// Tab stops in the page's markup that the keyboard walks through.
// From Consent rails' heading to the Agent access summary's Turn off: Recommended Setup, its
// Start at login box, Customize, then the first door summary's button.
constexpr int tabs_heading_to_first_turn_off = 4;

// How many pixels of the area carry the main action's gold: warm and clearly yellow, neither
// the white of the page nor the brown of a picture's shadow.
std::size_t gold_pixels(const XScreen::Picture& picture, const XScreen::Area& area) {
  std::size_t count = 0;
  for (int y = area.y; y < area.y + area.height && y < picture.height; ++y) {
    for (int x = area.x; x < area.x + area.width && x < picture.width; ++x) {
      const auto* p = pixel(picture, x, y);
      if (p[0] > 190 && p[1] > 150 && p[1] < 235 && p[2] < 150 && p[0] - p[2] > 80) ++count;
    }
  }
  return count;
}

// The main action's gold button covers thousands of pixels; the mark's gold bar and the
// launcher's pictures together stay well under this.
constexpr std::size_t gold_button_pixels = 2500;

// A readiness answer of the daemon: not ready, its blocking finding naming Consent rails.
Value not_ready() {
  return Value{
      {"schemaVersion", "zelph.agent-control/1"},
      {"status", "ok"},
      {"readiness",
       {{"verdict", "not-ready"},
        {"answers", false},
        {"headline", ""},
        {"findings",
         Value::array(
             {Value{{"severity", "note"}, {"code", "lan_off"}, {"sentence", "Sharing is off."}},
              Value{{"severity", "blocking"},
                    {"code", "consent_missing"},
                    {"sentence", "Choose what this machine may do under Consent rails."},
                    {"act", {{"kind", "open-panel"}, {"panel", "consent"}}}}})},
        {"pool", {{"availability", {{"nodes", {{"fresh", 1}, {"total", 2}}}, {"light", "red"}}}}},
        {"device", {{"agentVersion", "1.4.1"}}}}},
  };
}

Value ready() {
  return Value{
      {"schemaVersion", "zelph.agent-control/1"},
      {"status", "ok"},
      {"readiness",
       {{"verdict", "ready"},
        {"answers", true},
        {"headline", "Your pool can answer."},
        {"findings", Value::array()},
        {"pool", {{"availability", {{"nodes", {{"fresh", 2}, {"total", 2}}}, {"light", "green"}}}}},
        {"device", {{"agentVersion", "1.4.1"}}}}},
  };
}

class SurfaceEndToEnd : public wf::test::DaemonRun {
 protected:
  void arrange() override {
    // A machine that joined the test pool: its configuration and identity state make the
    // policy target that door actions are fenced by.
    Value status = daemon.status_ok(surface_node);
    status["identity"] = Value{{"nodeId", surface_node}};
    status["policyStatus"] = "loaded";
    status["policy"] = Value{{"enabled", true}, {"revision", revision}};
    status["software"] = Value{{"agentVersion", "1.4.0"}};
    daemon.agent.on("status", status);
    daemon.agent.on("readiness", not_ready());
  }

  // Starts the program and waits until its window shows the page it drew from the first
  // readiness answer.
  std::unique_ptr<ProgramRun> start() { return start_app("page call readiness_read"); }

  // Gives the window the keyboard by clicking the window-only band's sentence, then opens
  // Depth with its button; the focus lands on the shown section's heading.
  void open_depth_by_keyboard() {
    // Each Tab waits for the focus to move, so a key the window did not take yet is pressed
    // again instead of leaving the focus one short (on the stop button, which Return arms).
    ASSERT_TRUE(wf::test::PageKeys(*input, *window, area).open_depth());
  }
};

TEST_F(SurfaceEndToEnd, ASectionFoundBySearchOpensAndEscapeReturnsToTheSurface) {
  auto app = start();
  const XScreen::Picture surface = capture_when([&](const XScreen::Picture& p) {
    return gold_pixels(p, area) > gold_button_pixels;
  });
  keep(surface, "surface-not-ready.png");

  open_depth_by_keyboard();
  const XScreen::Picture consent = capture_when([&](const XScreen::Picture& p) {
    return alike(p, surface, area) < 0.6;
  });
  keep(consent, "depth-consent.png");

  // From the section's heading back to the search field, then the only match and Return.
  wf::test::PageKeys keys(*input, *window, area);
  ASSERT_TRUE(keys.focus(wf::test::depth_search_name, "entry", /*backwards=*/true, 40));
  input->type("pool cred");
  ASSERT_TRUE(keys.focus("Credits", "push button", false, 10));
  input->key("Return");
  capture_when([&](const XScreen::Picture& p) { return alike(p, consent, area) < 0.8; });
  ASSERT_TRUE(eventually([&] {
    return wf::test::shows(wf::test::read_accessibles("wendlefax"), "heading", "Credits");
  }));
  keep(capture_when([](const XScreen::Picture&) { return true; }), "depth-search-credits.png");

  // Escape on the section's heading leaves Depth, and showing the Surface reads the
  // readiness again.
  const std::size_t reads = daemon.agent.requests("readiness").size();
  input->key("Escape");
  EXPECT_TRUE(eventually([&] { return daemon.agent.requests("readiness").size() > reads; }));
  // The Surface shows again (it may stand scrolled a little, to keep the focused Depth
  // button in view), and Depth's sections are gone.
  const XScreen::Picture back = capture_when([&](const XScreen::Picture& p) {
    return gold_pixels(p, area) > gold_button_pixels;
  });
  keep(back, "surface-after-escape.png");
  EXPECT_TRUE(eventually([&] {
    const auto seen = wf::test::read_accessibles("wendlefax");
    return wf::test::shows(seen, "heading", "Ask your pool.") &&
           !wf::test::shows(seen, "heading", "Credits");
  }));
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(SurfaceEndToEnd, ADoorTurnedOffFromItsSummaryReachesTheDaemonAsAPolicyRequest) {
  // The daemon's policy holds the door open until the disable lands, then reads it closed;
  // every disable is echoed as the daemon confirms it.
  std::atomic<bool> disabled{false};
  daemon.agent.on("policy-read", [&](const AgentRequest&) {
    Value answer = daemon.status_ok(surface_node);
    answer["policyStatus"] = "loaded";
    answer["policy"] = Value{{"agentAccess", !disabled.load()}, {"revision", revision}};
    return AgentAnswer::json(answer);
  });
  daemon.agent.on("policy-disable-door", [&](const AgentRequest& request) {
    const Value& asked = (*request.parsed)["door"];
    disabled = true;
    return AgentAnswer::ok({{"nodeId", asked["expectedNodeId"]},
                            {"actionEpoch", asked["actionEpoch"]},
                            {"door", asked["target"]}});
  });

  auto app = start();
  const XScreen::Picture surface = capture_drawn();
  // The status must have been taken before the door is pressed: the door action stands on
  // the node and the policy target it read.
  ASSERT_TRUE(app->wait_for_output("page call control_status", 2));
  open_depth_by_keyboard();
  capture_when([&](const XScreen::Picture& p) { return alike(p, surface, area) < 0.6; });

  input->keys("Tab", tabs_heading_to_first_turn_off);
  input->key("Return");

  ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("policy-disable-door").empty(); }))
      << app->output();
  const auto disables = daemon.agent.requests("policy-disable-door");
  ASSERT_EQ(disables.size(), 1u);
  const Value& door = (*disables[0].parsed)["door"];
  EXPECT_EQ(door["target"], "agent-access");
  EXPECT_EQ(door["expectedNodeId"], surface_node);
  EXPECT_EQ(door["actionEpoch"], 1);
  // The ticket was begun, disabled and released again, and the status read afterwards.
  EXPECT_TRUE(app->wait_for_output("page call control_door_cancel"));
  EXPECT_EQ(app->count("page call control_door_begin"), 1u);
  EXPECT_EQ(app->count("page call control_door_disable"), 1u);
  EXPECT_GE(daemon.agent.requests("policy-read").size(), 2u);

  std::this_thread::sleep_for(500ms);
  keep(screen->capture(), "depth-door-turned-off.png");
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(SurfaceEndToEnd, TheReadinessCardMovesFromABlockingFindingToReady) {
  auto app = start();
  // The blocking finding's act is the main action, painted gold.
  const XScreen::Picture blocked = capture_when([&](const XScreen::Picture& p) {
    return gold_pixels(p, area) > gold_button_pixels;
  });
  keep(blocked, "readiness-blocking.png");

  daemon.agent.on("readiness", ready());
  const std::size_t reads = daemon.agent.requests("readiness").size();
  // The card reads the daemon's readiness every 30 s.
  ASSERT_TRUE(
      eventually([&] { return daemon.agent.requests("readiness").size() > reads; }, 90s));
  // Ready: no act is offered, and with the hub not answering nothing else is gold.
  const XScreen::Picture answered = capture_when([&](const XScreen::Picture& p) {
    return gold_pixels(p, area) < gold_button_pixels / 2;
  });
  keep(answered, "readiness-ready.png");
  EXPECT_LT(alike(answered, blocked, area), 0.99);
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
