// Asking the pool in the real wendlefax program, against the stand-in pool as scripts/try
// runs it (its daemon and its hub): a catalog model installed from Depth › Intelligence with
// the licence its button names, then a question typed on the Surface whose answer streams in
// from this machine's daemon, which answers, so a Home ask goes through it. And on the machine that created its pool, the readiness card's "Restart the
// hub" running the hub's restart against a stand-in systemctl. Each step is read through the
// accessibility bus, and screenshots are kept under $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "a11y_reader.hpp"
#include "core/json_text.hpp"
#include "e2e_kit.hpp"
#include "support/fake_agent.hpp"
#include "support/fake_systemd.hpp"
#include "support/hub_home.hpp"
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

class AskEndToEnd : public ::testing::Test {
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

  std::unique_ptr<ProgramRun> start() {
    auto app = std::make_unique<ProgramRun>(WF_APP_PROGRAM, std::vector<std::string>{},
                                            std::map<std::string, std::string>{
                                                {"G_MESSAGES_DEBUG", "wendlefax"}});
    EXPECT_TRUE(app->wait_for_output("page call hub_model_catalog")) << app->error_output();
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

  // Keeps the screen once it is drawn and has stopped changing: the words the bus reads may
  // be ahead of the picture the web view paints.
  void keep(const std::string& name) {
    XScreen::Picture picture;
    XScreen::Picture last;
    EXPECT_TRUE(eventually([&] {
      picture = screen->capture();
      const bool drawn = !picture.rgb.empty() && wf::test::distinct_colours(picture, area) > 16;
      const bool still = drawn && !last.rgb.empty() && wf::test::alike(picture, last, area) > 0.999;
      last = picture;
      return still;
    }));
    const fs::path artifact = wf::test::build_dir() / "test-artifacts" / name;
    EXPECT_TRUE(wf::test::save_png(picture, artifact)) << artifact;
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

TEST_F(AskEndToEnd, ACatalogModelInstalledFromIntelligenceAnswersAQuestionFromTheSurface) {
  auto app = start();
  // With no chat model on the pool it created, the card offers the catalog's starter model.
  ASSERT_TRUE(shows("Install Pemblo Tiny Chat · accepts Apache-2.0"));
  keep("ask-first-answer-offer.png");

  // Depth › Intelligence, its catalog row's install button naming the licence.
  const XInput::Point origin = input->origin_of(*window);
  input->click({origin.x + area.width / 2, std::max(origin.y + 14, area.y + 4)});
  ASSERT_TRUE(wf::test::move_focus_to("wendlefax", [&] { input->key("Tab"); }, "push button",
                                      "⚙ Depth", 12));
  input->key("Return");
  // Depth opens on a section's heading; its navigation rows stand before it.
  ASSERT_TRUE(wf::test::move_focus_to("wendlefax", [&] { input->key("Tab", true); },
                                      "push button", "Intelligence", 40));
  input->key("Return");
  ASSERT_TRUE(wf::test::move_focus_to("wendlefax", [&] { input->key("Tab"); }, "push button",
                                      "install · accepts Apache-2.0", 80));
  keep("ask-intelligence-catalog.png");
  input->key("Return");
  ASSERT_TRUE(eventually([&] {
    return wf::test::read_file(scratch / "pool" / "requests.log")
               .find(R"({"httpStatus":202,"hub":"POST /v1/operator/model-installs"})") !=
           std::string::npos;
  }));
  // The install runs its course; the model list then holds it.
  ASSERT_TRUE(shows("1 model registered", 90s));
  keep("ask-model-installed.png");

  // Back on the Surface, a typed question streams its answer in from this machine's daemon.
  input->key("Escape");
  ASSERT_TRUE(wf::test::move_focus_to("wendlefax", [&] { input->key("Tab"); }, "entry",
                                      "Ask your pool", 60));
  input->type("why is the sky blue");
  input->key("Return");
  ASSERT_TRUE(shows("The stand-in pool has one small model, and it heard you ask", 60s));
  ASSERT_TRUE(shows("pool · accepted", 60s));
  EXPECT_TRUE(shows("· chat (stand-in) · the only model the stand-in serves"));
  ASSERT_TRUE(shows("answered · "));
  keep("ask-surface-answer.png");
  EXPECT_NE(app->output().find("page call home_ask"), std::string::npos);
  EXPECT_EQ(app->terminate(), 0);
}

// A daemon whose readiness says the hub does not answer and offers its restart, on the
// machine that created the pool (the personal pool record names the hub home), with the unit
// files of the hub and its database and a stand-in systemctl first on PATH.
class KickstartEndToEnd : public ::testing::Test {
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
    kit.home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", agent.path().string());
    kit.home.prepend_path(kit.home.bin_dir());
    const fs::path units = kit.home.home() / ".config" / "systemd" / "user";
    fs::create_directories(units);
    for (const char* unit : {"wendlefax-hub-postgres.service", "wendlefax-hub.service"}) {
      wf::test::write_file(units / unit, "[Service]\nExecStart=/bin/true\n");
    }
    agent.on("status", wf::json::Value{{"status", "ok"}, {"nodeId", "e2e-node"}});
    agent.on("readiness",
             wf::json::Value{
                 {"status", "ok"},
                 {"readiness",
                  {{"verdict", "not-ready"},
                   {"headline", "The pool's hub does not answer."},
                   {"findings",
                    wf::json::Value::array({{{"severity", "blocking"},
                                             {"code", "hub_down"},
                                             {"sentence", "The hub on this machine stopped."},
                                             {"act", {{"kind", "kickstart-hub"}}}}})},
                   {"device", {{"agentVersion", "1.4.1"}}}}}});
  }

  wf::test::HubKit kit{wf::test::HubHomeVia::pool_record};
  wf::test::FakeAgent agent{kit.home.runtime_dir() / "agent" / "control.sock"};
  wf::test::FakeSystemd systemd{kit.home.bin_dir(), kit.home.root() / "systemd"};
  std::optional<wf::test::XvfbDisplay> display;
  std::optional<XScreen> screen;
  std::optional<XInput> input;
  std::optional<wf::test::AccessibilityBus> a11y;
};

TEST_F(KickstartEndToEnd, TheReadinessCardsRestartActRestartsTheHub) {
  ProgramRun app(WF_APP_PROGRAM, {}, {{"G_MESSAGES_DEBUG", "wendlefax"}});
  ASSERT_TRUE(app.wait_for_output("page call readiness_read")) << app.error_output();
  std::optional<XScreen::WindowId> window;
  ASSERT_TRUE(eventually([&] {
    window = screen->window_titled(window_title);
    return window && screen->viewable(*window) && screen->area_of(*window);
  }));
  const XScreen::Area area = *screen->area_of(*window);
  const auto seen = [] { return wf::test::read_accessibles("wendlefax"); };
  ASSERT_TRUE(eventually([&] { return wf::test::shows(seen(), "push button", "Restart the hub"); }));

  const XInput::Point origin = input->origin_of(*window);
  input->click({origin.x + area.width / 2, std::max(origin.y + 14, area.y + 4)});
  ASSERT_TRUE(wf::test::move_focus_to("wendlefax", [&] { input->key("Tab"); }, "push button",
                                      "Restart the hub", 40));
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return systemd.actions().size() >= 2; }));
  EXPECT_EQ(systemd.actions(), (std::vector<std::string>{"start wendlefax-hub-postgres.service",
                                                         "restart wendlefax-hub.service"}));
  ASSERT_TRUE(eventually([&] {
    return wf::test::shows_words(
        seen(), "restart requested: wendlefax-hub-postgres.service start-if-stopped, "
                "wendlefax-hub.service restart · reading again…");
  }));
  XScreen::Picture picture;
  XScreen::Picture last;
  EXPECT_TRUE(eventually([&] {
    picture = screen->capture();
    const bool still = !picture.rgb.empty() && !last.rgb.empty() &&
                       wf::test::alike(picture, last, area) > 0.999;
    last = picture;
    return still;
  }));
  EXPECT_TRUE(wf::test::save_png(picture, wf::test::build_dir() / "test-artifacts" /
                                              "ask-readiness-hub-restart.png"));
  // The card reads the daemon's readiness again after the restart.
  const std::size_t reads = agent.requests("readiness").size();
  EXPECT_TRUE(eventually([&] { return agent.requests("readiness").size() > reads; }, 30s));
  EXPECT_EQ(app.terminate(), 0);
}

}  // namespace
