// The pools strip and the guests of the real wendlefax program on a display of the test's own,
// against the stand-in pool (its daemon and its hub, this machine holding the hub's home as
// the machine that started the pool): the strip expanded shows Home Pool's row, its Contribute
// switch flipped reaches the daemon as a policy write, and in Depth › Pools an invite code is
// minted, the made-up guest that joins with it waits as pending, and Admit lets it in. Escape
// folds the expanded strip and gives the focus back to its toggle.
// Screenshots of each step go to $WF_BUILD_DIR/test-artifacts/.
//
// The walk moves with Tab and finds each control by the name a screen reader hears.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::test::eventually;

class PoolsStripEndToEnd : public wf::test::PoolRun {
 protected:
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
};

TEST_F(PoolsStripEndToEnd, TheStripsSwitchReachesTheDaemonAndAGuestIsInvitedAndAdmitted) {
  auto app = start_app("page call app_identity");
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
  EXPECT_TRUE(holds("Home Pool")) << everything_named();
  keep("pools-strip-expanded.png");

  // The flip turns this machine's contribution off through the daemon's policy write.
  EXPECT_FALSE(logged({"policy-write"}));
  input->key("space");
  ASSERT_TRUE(app->wait_for_output("page call control_policy_write")) << app->output();
  ASSERT_TRUE(eventually([&] { return logged({"policy-write", "\"enabled\":false"}); }))
      << wf::test::read_file(request_log());
  keep("pools-strip-contribute-off.png");

  // Escape folds the strip and the focus lands on its toggle, not on a switch of the hidden
  // panel; Depth › Pools holds the owner's guest panels.
  input->key("Escape");
  ASSERT_TRUE(eventually([&] { return focused_name().find("1 pool") != std::string::npos; }))
      << focused_name() << "\n" << everything_named();
  EXPECT_FALSE(page_shows_words("Contribute · Home Pool")) << everything_named();
  keep("pools-strip-folded.png");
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
