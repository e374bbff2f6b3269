// Asking the pool in the real wendlefax program, against the stand-in pool as scripts/try
// runs it (its daemon and its hub): a catalog model installed from Depth › Intelligence with
// the licence its button names, then a question typed on the Surface whose answer streams in
// from this machine's daemon, which answers, so a Home ask goes through it. And on the machine that created its pool, the readiness card's "Restart the
// hub" running the hub's restart against a stand-in systemctl. Each step is read through the
// accessibility bus, and screenshots are kept under $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "e2e_run.hpp"
#include "support/fake_agent.hpp"
#include "support/fake_systemd.hpp"
#include "support/hub_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::test::eventually;

class AskEndToEnd : public wf::test::PoolRun {};

TEST_F(AskEndToEnd, ACatalogModelInstalledFromIntelligenceAnswersAQuestionFromTheSurface) {
  auto app = start_app("page call hub_model_catalog");
  // With no chat model on the pool it created, the card offers the catalog's starter model.
  ASSERT_TRUE(shows("Install Pemblo Tiny Chat · accepts Apache-2.0"));
  keep("ask-first-answer-offer.png");

  // Depth › Intelligence, its catalog row's install button naming the licence.
  keys().take_keyboard();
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
    return wf::test::read_file(request_log())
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
class KickstartEndToEnd : public wf::test::WindowRun {
 protected:
  void arrange() override {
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
  fs::path own_dir() const override { return kit.home.root(); }

  wf::test::HubKit kit{wf::test::HubHomeVia::pool_record};
  wf::test::FakeAgent agent{kit.home.runtime_dir() / "agent" / "control.sock"};
  wf::test::FakeSystemd systemd{kit.home.bin_dir(), kit.home.root() / "systemd"};
};

TEST_F(KickstartEndToEnd, TheReadinessCardsRestartActRestartsTheHub) {
  auto app = start_app("page call readiness_read");
  ASSERT_TRUE(window);
  // The card may stand below the fold (the first-run panel comes first on a machine in no
  // pool); Tab brings its act into view.
  ASSERT_TRUE(eventually([&] { return present("push button", "Restart the hub"); }));

  keys().take_keyboard();
  ASSERT_TRUE(wf::test::move_focus_to("wendlefax", [&] { input->key("Tab"); }, "push button",
                                      "Restart the hub", 40));
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return systemd.actions().size() >= 2; }));
  EXPECT_EQ(systemd.actions(), (std::vector<std::string>{"start wendlefax-hub-postgres.service",
                                                         "restart wendlefax-hub.service"}));
  ASSERT_TRUE(eventually([&] {
    return page_shows_words("restart requested: wendlefax-hub-postgres.service start-if-stopped, "
                            "wendlefax-hub.service restart · reading again…");
  }));
  keep("ask-readiness-hub-restart.png");
  // The card reads the daemon's readiness again after the restart.
  const std::size_t reads = agent.requests("readiness").size();
  EXPECT_TRUE(eventually([&] { return agent.requests("readiness").size() > reads; }, 30s));
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
