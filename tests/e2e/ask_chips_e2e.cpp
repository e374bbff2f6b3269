// Asking a friend's pool from the Surface in the real wendlefax program, against the stand-in
// pool as scripts/try runs it: this machine joined a friend's pool (the application's own join
// command, whose activation brings the membership's daemon up) and turned its Use on, so the
// Ask form's pool chip offers that pool; it is chosen there, a question is typed, and the
// answer streams in from the friend's daemon through membership_ask. The walk goes by the
// names a screen reader hears; screenshots are kept under $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "a11y_reader.hpp"
#include "agent/control_client.hpp"
#include "core/json_text.hpp"
#include "e2e_kit.hpp"
#include "page_keys.hpp"
#include "support/invoke_tool.hpp"
#include "support/program_run.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb_display.hpp"
#include "x_input.hpp"
#include "x_screen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::ProgramRun;
using wf::test::XInput;
using wf::test::XScreen;
using wf::test::eventually;

constexpr const char* app_name = "wendlefax";

std::string base64url(const std::string& bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    held += 8;
    while (held >= 6) {
      held -= 6;
      out.push_back(alphabet[(bits >> held) & 63]);
    }
  }
  if (held > 0) out.push_back(alphabet[(bits << (6 - held)) & 63]);
  return out;
}

// A friend's pool of this run's own: the membership's socket lies in a directory every run of
// this user shares.
std::string fresh_pool() {
  std::random_device random;
  char text[40];
  std::snprintf(text, sizeof(text), "%08x-91b2-4f6d-8e0a-%08x%04x", random(), random(),
                random() & 0xffff);
  return text;
}

Value control(const fs::path& socket, Value request) {
  auto answer = wf::agent::control_request_at(socket, std::move(request), wf::agent::Timeout::secs(10));
  return answer ? *answer : Value(nullptr);
}

class AskChipsEndToEnd : public ::testing::Test {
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

    // The world scripts/try makes for the stand-in pool, inside the test's home.
    root = fs::canonical(home.root());
    fs::create_directories(root / "pool");
    fs::create_directories(root / "tools");
    const fs::path standin = wf::test::build_dir() / "wendlefax-standin-pool";
    for (const char* verb : {"activate", "deactivate"}) {
      std::ofstream(root / "tools" / (std::string(verb) + ".sh"))
          << "#!/bin/sh\nexec \"" << standin.string() << "\" " << verb << " \"$@\"\n";
    }
    home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", (root / "pool" / "control.sock").string());
    home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", standin.string());
    home.set_env("ZELPH_TRAY_ACTIVATE_TOOL", (root / "tools" / "activate.sh").string());
    home.set_env("ZELPH_TRAY_DEACTIVATE_TOOL", (root / "tools" / "deactivate.sh").string());
    home.set_env("ZELPH_HUB_HOME", (root / "hub").string());
    home.set_env("no_proxy", "127.0.0.1,localhost");
    home.set_env("NO_PROXY", "127.0.0.1,localhost");
    pool.emplace(standin, std::vector<std::string>{"--socket", (root / "pool" / "control.sock").string(),
                                                   "--seed", "--hub-home", (root / "hub").string(),
                                                   "--log", (root / "pool" / "requests.log").string()});
    ASSERT_TRUE(pool->wait_for_output("ready")) << pool->error_output();
  }

  // Joins a friend's pool through the application's own command and turns its Use on at the
  // membership's daemon; the membership's socket.
  fs::path join_and_use() {
    const std::string code =
        "zelph-join-v1." +
        base64url(Value{{"poolId", fresh_pool()}, {"schemaVersion", "zelph.join-code/1"}}.dump());
    auto joined = wf::test::run_invoke({"guest_pool_join", wf::json::compact(Value{{"code", code}})});
    EXPECT_EQ(joined.status, 0) << joined.err;
    auto listed = wf::test::run_invoke({"memberships_list", "{}"});
    fs::path socket;
    if (!listed.lines.empty()) {
      auto parsed = wf::json::parse(listed.lines.front());
      for (const Value& row : parsed ? (*parsed)["ok"].value("memberships", Value::array()) : Value::array()) {
        if (row.value("citizenship", "") == "guest") socket = row.value("socketPath", "");
      }
    }
    EXPECT_FALSE(socket.empty()) << (joined.lines.empty() ? joined.err : joined.lines.front());
    if (socket.empty()) return socket;
    // Use on: the daemon's policy written back whole with agentAccess, as the Pools row does.
    const Value read = control(socket, wf::agent::control_request("policy-read"));
    Value policy = read.value("policy", Value::object());
    policy["expectedRevision"] = policy.value("revision", "");
    policy.erase("revision");
    policy["expectedIdentity"] = read.value("policyIdentity", Value::object());
    policy["agentAccess"] = true;
    Value write = wf::agent::control_request("policy-write");
    write["policy"] = std::move(policy);
    EXPECT_EQ(control(socket, std::move(write)).value("status", ""), "ok");
    return socket;
  }

  std::unique_ptr<ProgramRun> start_app() {
    auto app = std::make_unique<ProgramRun>(WF_APP_PROGRAM, std::vector<std::string>{},
                                            std::map<std::string, std::string>{
                                                {"G_MESSAGES_DEBUG", "wendlefax"}});
    EXPECT_TRUE(app->wait_for_output("page call control_status_membership")) << app->error_output();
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
  const wf::test::Accessible* find(std::string_view role, std::string_view name) {
    const auto& all = read_page();
    auto it = std::find_if(all.begin(), all.end(), [&](const wf::test::Accessible& a) {
      return a.role == role && a.name == name && a.states.find("visible") != std::string::npos;
    });
    return it == all.end() ? nullptr : &*it;
  }
  bool shows(std::string_view words, std::chrono::seconds limit = 60s) {
    return eventually([&] { return wf::test::shows_words(read_page(), words); }, limit);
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

TEST_F(AskChipsEndToEnd, AFriendsPoolChosenOnThePoolChipAnswersTheQuestion) {
  const fs::path membership = join_and_use();
  ASSERT_FALSE(membership.empty());
  auto app = start_app();

  // The pool chip shows once the friend's daemon says its Use is on.
  ASSERT_TRUE(eventually([&] { return find("combo box", "Which pool answers") != nullptr; }))
      << everything_named();
  keep("ask-chips-pool-chip.png");

  // The chip is chosen by keyboard: its second choice is the friend's pool.
  wf::test::PageKeys keys(*input, *window, area);
  keys.take_keyboard();
  ASSERT_TRUE(keys.focus("Which pool answers", "combo box")) << everything_named();
  input->key("Down");
  keep("ask-chips-friend-chosen.png");

  // The question goes to the friend's daemon; its answer streams into the answer log.
  ASSERT_TRUE(keys.focus("Ask your pool", "entry")) << everything_named();
  input->type("who answers here");
  input->key("Return");
  ASSERT_TRUE(app->wait_for_output("page call membership_ask")) << app->output();
  ASSERT_TRUE(shows("A friend's stand-in pool has one small model, and it heard you ask"))
      << everything_named();
  ASSERT_TRUE(shows("pool · accepted")) << everything_named();
  EXPECT_TRUE(shows("answered · ")) << everything_named();
  EXPECT_TRUE(shows("from the membership's daemon")) << everything_named();
  EXPECT_TRUE(shows("pool/auto → ")) << everything_named();
  keep("ask-chips-friend-answered.png");
  EXPECT_EQ(app->output().find("page call home_ask"), std::string::npos);
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
