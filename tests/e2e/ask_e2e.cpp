// Asking the pool in the real wendlefax program, against the stand-in pool as scripts/try
// runs it (its daemon and its hub): a catalog model installed from Depth › Intelligence with
// the licence its button names, then a question typed on the Surface whose answer streams in
// from the hub. Each step is read through the accessibility bus, and screenshots are kept
// under $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "a11y_reader.hpp"
#include "e2e_kit.hpp"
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

  // Back on the Surface, a typed question streams its answer in.
  input->key("Escape");
  ASSERT_TRUE(wf::test::move_focus_to("wendlefax", [&] { input->key("Tab"); }, "entry",
                                      "Ask your pool", 60));
  input->type("why is the sky blue");
  input->key("Return");
  ASSERT_TRUE(shows("This is the stand-in pool answering", 60s));
  ASSERT_TRUE(shows("pool · accepted", 60s));
  EXPECT_TRUE(shows("pool/auto → Pemblo Tiny Chat"));
  ASSERT_TRUE(shows("answered · "));
  keep("ask-surface-answer.png");
  EXPECT_NE(app->output().find("page call hub_pool_ask"), std::string::npos);
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
