// The viewing permissions of Depth › Vistrel as a person meets them, on a display of the
// test's own against a fake agent daemon: the policy edited, previewed, acknowledged and
// saved, and a damaged policy recovered from the page. This build ships the block hidden, so
// these tests start the program that carries the page with it shown (wendlefax-shown-page,
// tests/CMakeLists.txt); the shipped page is never changed. The tests move with the keyboard,
// judge progress by the page calls the program logs and by the store's files on disk, and keep a
// screenshot of each step under $WF_BUILD_DIR/test-artifacts/.
//
// Depth opens on its default section with the focus on that section's heading; the section
// navigation comes just before the sections, so two steps back reach "Vistrel" (the last
// group holds only "Social" after it). A chosen section takes the focus on its heading, and
// from there the Vistrel section's controls follow in order: the connection summary's "Turn
// off", "Open Vistrel", then the permissions block.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json_text.hpp"
#include "e2e_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::ProgramRun;
using wf::test::XScreen;
using wf::test::alike;
using wf::test::eventually;


class VistrelPolicyEndToEnd : public wf::test::DaemonRun {
 protected:
  void arrange() override {
    Value status = daemon.status_ok(node_id);
    status["policyStatus"] = "loaded";
    status["policy"] = Value{{"enabled", true}};
    status["eligibility"] = "eligible";
    daemon.agent.on("status", status);
  }

  fs::path store() const { return daemon.home.personal_dir() / "config" / "vistrel"; }
  fs::path record() const { return store() / "policy.json"; }

  std::unique_ptr<ProgramRun> start() {
    auto app = start_app("page call vistrel_policy_read", {.program = wf::test::Program::shown_page});
    EXPECT_TRUE(app->wait_for_output("page call control_status", 2)) << app->error_output();
    return app;
  }

  // One key, then the screen left to settle before the next: keys sent in a burst while the
  // page is still moving its focus may land before it is ready for them.
  void press(const std::string& key, int times = 1, bool shift = false) {
    for (int i = 0; i < times; ++i) {
      input->key(key, shift);
      capture_still();
    }
  }

  // Opens Depth › Vistrel; the focus ends on the section's heading.
  void open_vistrel_section() {
    const XScreen::Picture surface = capture_still();
    wf::test::PageKeys keys = this->keys();
    EXPECT_TRUE(keys.open_depth());
    capture_when([&](const XScreen::Picture& p) { return alike(p, surface, area) < 0.6; });
    const XScreen::Picture depth = capture_still();
    EXPECT_TRUE(keys.open_section("Vistrel"));
    capture_when([&](const XScreen::Picture& p) { return alike(p, depth, area) < 0.9; });
  }

  std::optional<Value> stored() const {
    auto parsed = wf::json::parse(wf::test::read_file(record()));
    if (!parsed) return std::nullopt;
    return *parsed;
  }
};

TEST_F(VistrelPolicyEndToEnd, ThePolicyIsEditedPreviewedAcknowledgedAndSaved) {
  auto app = start();
  open_vistrel_section();
  keep("vistrel-policy-read.png");
  // "Turn off", "Open Vistrel", the file panel's "Prepare locally" (the handoff panel offers
  // nothing while the daemon lists no destination), the connection's "Request connection" and
  // "Review app requests" (its "Disconnect or cancel" is disabled while not connected), then the
  // microphone switch: switched on.
  press("Tab", 6);
  press("space");
  // The ceiling: 2.5 credits.
  press("Tab");
  press("End");
  press("BackSpace", 10);
  press("2");
  press("period");
  press("5");
  // Past the audience choice (one stop for the radio group) to "Preview choices".
  press("Tab", 2);
  press("Return");
  ASSERT_TRUE(app->wait_for_output("page call vistrel_policy_preview")) << app->error_output();
  keep("vistrel-policy-card.png");
  // Reload, then the acknowledgement box, then "Save reviewed choices".
  press("Tab", 2);
  press("space");
  press("Tab");
  press("Return");
  ASSERT_TRUE(app->wait_for_output("page call vistrel_policy_commit")) << app->error_output();
  ASSERT_TRUE(eventually([&] { return stored().has_value(); }));
  const Value saved = *stored();
  EXPECT_EQ(saved["schemaVersion"], "zelph.vistrel-policy/1");
  EXPECT_EQ(saved["revision"], 1);
  EXPECT_EQ(saved["policy"]["microphoneAllowed"], true);
  EXPECT_EQ(saved["policy"]["dailyGenerationMicroCredits"], 2500000);
  keep("vistrel-policy-saved.png");
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(VistrelPolicyEndToEnd, ADamagedPolicyIsRecoveredFromThePage) {
  // A store whose record was cut short.
  fs::create_directories(store());
  fs::permissions(daemon.home.personal_dir() / "config", fs::perms::owner_all);
  fs::permissions(store(), fs::perms::owner_all);
  wf::test::write_file(store() / "vistrel-policy.lock", "zelph.vistrel-policy-lock/1\n", 0600);
  wf::test::write_file(record(), "{\"schemaVersion\":", 0600);
  auto app = start();
  open_vistrel_section();
  keep("vistrel-policy-damaged.png");
  // The editor is hidden: "Turn off", "Open Vistrel", "Prepare locally", the connection's two
  // live buttons, Reload, then "Review all-off recovery".
  press("Tab", 7);
  press("Return");
  ASSERT_TRUE(app->wait_for_output("page call vistrel_policy_recovery_preview")) << app->error_output();
  keep("vistrel-policy-recovery-card.png");
  // The acknowledgement, then "Recover with all choices off".
  press("Tab");
  press("space");
  press("Tab");
  press("Return");
  ASSERT_TRUE(app->wait_for_output("page call vistrel_policy_recovery_commit")) << app->error_output();
  ASSERT_TRUE(eventually([&] {
    auto now = stored();
    return now && (*now)["schemaVersion"] == "zelph.vistrel-policy/2";
  }));
  EXPECT_EQ((*stored())["revision"], 1);
  EXPECT_EQ((*stored())["policy"]["microphoneAllowed"], false);
  // The panel reads the recovered policy again.
  EXPECT_TRUE(app->wait_for_output("page call vistrel_policy_read", 2)) << app->error_output();
  keep("vistrel-policy-recovered.png");
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
