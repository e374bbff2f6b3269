// The Vistrel section's Pool connection in the real wendlefax program, on a display of the
// test's own, against a fake agent daemon and the fake app gateway sharing one app registry:
// the person requests the connection from the page, the owner approves it at the daemon, and
// the page's 3-second poll takes the app token into the program's memory. Screenshots are
// kept under $WF_BUILD_DIR/test-artifacts/.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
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
using wf::test::XScreen;
using wf::test::alike;
using wf::test::eventually;

// The Vistrel section's buttons before "Request connection" are few; the walk stops as soon as
// the gateway sees the request.
constexpr int most_tabs_to_request = 8;

class VistrelEndToEnd : public wf::test::DaemonRun {
 protected:
  void arrange() override { serve_app_gateway(); }
};

TEST_F(VistrelEndToEnd, AConnectionRequestedFromThePageIsApprovedAndHeld) {
  const auto started = start_app("page call vistrel_app_poll");
  ProgramRun& app = *started;
  ASSERT_TRUE(window);
  const XScreen::Picture surface = capture_drawn();

  // Depth, then the Vistrel section by its row.
  wf::test::PageKeys keys(*input, *window, area);
  ASSERT_TRUE(keys.open_depth());
  const XScreen::Picture consent = capture_when([&](const XScreen::Picture& p) {
    return alike(p, surface, area) < 0.6;
  });
  ASSERT_TRUE(keys.open_section("Vistrel"));
  capture_when([&](const XScreen::Picture& p) { return alike(p, consent, area) < 0.8; });

  // Walk the section's buttons until "Request connection" has been pressed.
  for (int i = 0; i < most_tabs_to_request && gateway->requests("/v1/app/connect").empty(); ++i) {
    input->key("Tab");
    input->key("Return");
    eventually([&] { return !gateway->requests("/v1/app/connect").empty(); }, 1500ms);
  }
  ASSERT_EQ(gateway->requests("/v1/app/connect").size(), 1u) << app.output();
  EXPECT_TRUE(app.wait_for_output("page call vistrel_app_request"));
  ASSERT_TRUE(eventually([&] { return gateway->registry().pending_request_ids().size() == 1; }));
  std::this_thread::sleep_for(1s);
  keep(screen->capture(), "vistrel-connection-pending.png");

  // The owner approves at the daemon; the next poll takes the token.
  const std::string request_id = gateway->registry().pending_request_ids().front();
  const std::size_t polls_before = gateway->requests("/v1/app/connect/poll").size();
  ASSERT_EQ(gateway->registry().approve(request_id)["status"], "ok");
  ASSERT_TRUE(eventually(
      [&] { return gateway->requests("/v1/app/connect/poll").size() > polls_before; }));
  // Once connected, the page's polls read the daemon's registry and leave the gateway alone.
  const Value apps = gateway->registry().apps();
  ASSERT_EQ(apps["connected"].size(), 1u);
  EXPECT_EQ(apps["connected"][0]["appName"], "Vistrel");
  const std::size_t polls = gateway->requests("/v1/app/connect/poll").size();
  const std::size_t status_reads = daemon.agent.requests("status").size();
  EXPECT_TRUE(eventually([&] { return daemon.agent.requests("status").size() >= status_reads + 3; }));
  EXPECT_EQ(gateway->requests("/v1/app/connect/poll").size(), polls);
  keep(screen->capture(), "vistrel-connection-approved.png");

  // The app token never shows in the program's output.
  const std::string output = app.output() + app.error_output();
  EXPECT_EQ(output.find("zelph_app_v1_"), std::string::npos);
  EXPECT_EQ(app.terminate(), 0);
}

}  // namespace
