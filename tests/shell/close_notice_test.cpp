// What closing the main window does: the close table on the pure decision (first close,
// second close with and without a tray, notice read, busy, hidden window), the events the
// page sees, when the tray is asked, and the close notice's marker file with its command.

#include "shell/tray/close_notice.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/busy_flags.hpp"
#include "shell/commands.hpp"
#include "shell/tray/close_decision.hpp"
#include "support/table_command.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::shell::CloseFacts;
using wf::shell::CloseOutcome;
using wf::shell::decide_close;

struct DecisionRow {
  const char* name;
  CloseFacts facts;
  bool tray;
  bool busy;
  CloseOutcome expected;
  int tray_asks;  // how often the decision may ask for the tray
};

TEST(CloseDecision, FollowsTheCloseTable) {
  const std::vector<DecisionRow> rows = {
      {"hidden window", {false, true, false}, true, true, CloseOutcome::hide, 0},
      {"hidden window, no tray", {false, false, true}, false, false, CloseOutcome::hide, 0},
      {"first close with a tray", {true, true, false}, true, false, CloseOutcome::first_notice, 0},
      {"first close without a tray, busy",
       {true, true, false},
       false,
       true,
       CloseOutcome::first_notice,
       0},
      {"second close with a tray",
       {true, true, true},
       true,
       false,
       CloseOutcome::withdraw_and_hide,
       1},
      {"second close with a tray, busy",
       {true, true, true},
       true,
       true,
       CloseOutcome::withdraw_and_hide,
       1},
      {"second close without a tray", {true, true, true}, false, false, CloseOutcome::quit, 1},
      {"second close without a tray, busy",
       {true, true, true},
       false,
       true,
       CloseOutcome::busy_notice,
       1},
      {"notice read, tray", {true, false, false}, true, false, CloseOutcome::hide, 1},
      {"notice read, tray, a stop running", {true, false, true}, true, true, CloseOutcome::hide, 1},
      {"notice read, no tray", {true, false, false}, false, false, CloseOutcome::quit, 1},
      {"notice read, no tray, busy",
       {true, false, false},
       false,
       true,
       CloseOutcome::busy_notice,
       1},
  };
  for (const auto& row : rows) {
    int tray_asks = 0;
    int busy_asks = 0;
    const CloseOutcome outcome = decide_close(
        row.facts,
        [&] {
          ++tray_asks;
          return row.tray;
        },
        [&] {
          ++busy_asks;
          return row.busy;
        });
    EXPECT_EQ(outcome, row.expected) << row.name;
    EXPECT_EQ(tray_asks, row.tray_asks) << row.name;
    // Busy matters only where the close would quit.
    EXPECT_EQ(
        busy_asks,
        row.facts.visible && !(row.facts.marker_missing && !row.facts.asked) && !row.tray ? 1 : 0)
        << row.name;
  }
}

// A window, a page and a desktop that record what the close handling did to them.
struct FakeDesk {
  bool visible = true;
  bool visibility_known = true;
  bool tray = true;
  bool busy = false;
  bool marker_missing = true;
  int tray_asks = 0;
  std::vector<std::string> did;

  wf::shell::CloseHandling handling() {
    wf::shell::CloseHandling h;
    h.visible = [this]() -> std::optional<bool> {
      if (!visibility_known) return std::nullopt;
      return visible;
    };
    h.bring_forward = [this] {
      visible = true;
      did.push_back("forward");
    };
    h.hide = [this] {
      visible = false;
      did.push_back("hide");
    };
    h.quit = [this] { did.push_back("quit"); };
    h.emit = [this](std::string_view event, const Value& payload) {
      did.push_back(std::string(event) + " " + payload.dump());
    };
    h.tray_shown = [this] {
      ++tray_asks;
      return tray;
    };
    h.busy = [this] { return busy; };
    h.marker_missing = [this] { return marker_missing; };
    return h;
  }
};

class CloseHandlingTest : public ::testing::Test {
 protected:
  void SetUp() override { wf::shell::CLOSE_NOTICE_ASKED.store(false); }
  void TearDown() override { wf::shell::CLOSE_NOTICE_ASKED.store(false); }
};

TEST_F(CloseHandlingTest, FreshInstallWithATray) {
  FakeDesk desk;
  wf::shell::handle_close_request(desk.handling());
  EXPECT_TRUE(wf::shell::CLOSE_NOTICE_ASKED.load());
  // The tray is asked once, for the payload.
  EXPECT_EQ(desk.tray_asks, 1);
  EXPECT_EQ(desk.did, (std::vector<std::string>{"forward", R"(close-notice {"trayShown":true})"}));

  // Closed again without pressing OK: the notice goes with the window.
  desk.did.clear();
  wf::shell::handle_close_request(desk.handling());
  EXPECT_EQ(desk.did, (std::vector<std::string>{"close-notice-withdrawn null", "hide"}));

  // Closed while hidden: only hidden again, nothing asked.
  desk.did.clear();
  desk.tray_asks = 0;
  wf::shell::handle_close_request(desk.handling());
  EXPECT_EQ(desk.did, (std::vector<std::string>{"hide"}));
  EXPECT_EQ(desk.tray_asks, 0);
}

TEST_F(CloseHandlingTest, FreshInstallWithoutATray) {
  FakeDesk desk;
  desk.tray = false;
  desk.busy = true;  // the first close explains whatever runs, and says nothing of it
  wf::shell::handle_close_request(desk.handling());
  EXPECT_EQ(desk.did, (std::vector<std::string>{"forward", R"(close-notice {"trayShown":false})"}));

  desk.did.clear();
  wf::shell::handle_close_request(desk.handling());
  EXPECT_EQ(desk.did, (std::vector<std::string>{
                          "forward", R"(close-notice {"busy":true,"trayShown":false})"}));

  desk.did.clear();
  desk.busy = false;
  wf::shell::handle_close_request(desk.handling());
  EXPECT_EQ(desk.did, (std::vector<std::string>{"quit"}));
}

TEST_F(CloseHandlingTest, NoticeReadHidesWithATrayAndQuitsWithout) {
  FakeDesk desk;
  desk.marker_missing = false;
  wf::shell::handle_close_request(desk.handling());
  EXPECT_EQ(desk.did, (std::vector<std::string>{"hide"}));
  EXPECT_FALSE(wf::shell::CLOSE_NOTICE_ASKED.load());

  FakeDesk bare;
  bare.marker_missing = false;
  bare.tray = false;
  wf::shell::handle_close_request(bare.handling());
  EXPECT_EQ(bare.did, (std::vector<std::string>{"quit"}));
}

TEST_F(CloseHandlingTest, UnknownVisibilityCountsAsHidden) {
  FakeDesk desk;
  desk.visibility_known = false;
  wf::shell::handle_close_request(desk.handling());
  EXPECT_EQ(desk.did, (std::vector<std::string>{"hide"}));
  EXPECT_FALSE(wf::shell::CLOSE_NOTICE_ASKED.load());
}

TEST(ApplicationBusy, AnyFlagMakesItBusyAndAnUnregisteredKickstartDoesNot) {
  EXPECT_FALSE(wf::shell::application_busy());
  for (std::atomic<bool>* flag :
       {&wf::STOP_IN_FLIGHT, &wf::POOL_CEREMONY_IN_FLIGHT, &wf::PACKAGE_INSTALL_IN_FLIGHT}) {
    auto hold = wf::BusyFlagHold::take(*flag);
    ASSERT_TRUE(hold);
    EXPECT_TRUE(wf::shell::application_busy());
  }
  EXPECT_FALSE(wf::shell::application_busy());

  std::atomic<bool> kickstart{true};
  wf::shell::register_kickstart_in_flight(&kickstart);
  EXPECT_TRUE(wf::shell::application_busy());
  kickstart.store(false);
  EXPECT_FALSE(wf::shell::application_busy());
  wf::shell::register_kickstart_in_flight(nullptr);
}

TEST(CloseNoticeMarker, MissingOnlyWithAPersonalDirectoryAndNothingThere) {
  wf::test::TempHome home;
  EXPECT_TRUE(wf::shell::close_notice_marker_missing());

  ASSERT_TRUE(wf::shell::write_close_notice_marker());
  const fs::path marker = home.personal_dir() / "config" / "close-notice-seen";
  EXPECT_TRUE(fs::is_regular_file(marker));
  EXPECT_EQ(wf::test::mode_of(marker), 0600u);
  EXPECT_EQ(fs::file_size(marker), 0u);
  EXPECT_FALSE(wf::shell::close_notice_marker_missing());

  // A second acknowledgement is as good as the first.
  EXPECT_TRUE(wf::shell::write_close_notice_marker());

  home.unset_env("XDG_DATA_HOME");
  home.unset_env("HOME");
  EXPECT_FALSE(wf::shell::close_notice_marker_missing());
  auto refused = wf::shell::write_close_notice_marker();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the home is not set; the personal directories cannot be derived");
}

TEST(CloseNoticeMarker, APlantedLinkIsRefusedAndItsTargetKept) {
  wf::test::TempHome home;
  const fs::path config = home.personal_dir() / "config";
  fs::create_directories(config);
  const fs::path target = home.root() / "precious";
  wf::test::write_file(target, "keep me");
  fs::create_symlink(target, config / "close-notice-seen");

  auto refused = wf::shell::write_close_notice_marker();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (config / "close-notice-seen").string() +
                                 ": a symbolic link is in the way; Wendlefax does not write "
                                 "through one");
  EXPECT_EQ(wf::test::read_file(target), "keep me");

  // A dangling link is refused as well, and nothing is created at its target.
  fs::remove(config / "close-notice-seen");
  fs::create_symlink(home.root() / "nowhere", config / "close-notice-seen");
  EXPECT_FALSE(wf::shell::write_close_notice_marker());
  EXPECT_FALSE(fs::exists(home.root() / "nowhere"));
}

TEST_F(CloseHandlingTest, NoticeSeenWritesTheMarkerThenDoesWhatTheCloseAsked) {
  wf::test::TempHome home;
  const fs::path marker = home.personal_dir() / "config" / "close-notice-seen";

  FakeDesk with_tray;
  ASSERT_TRUE(wf::shell::close_notice_seen(with_tray.handling()));
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(with_tray.did, (std::vector<std::string>{"hide"}));

  FakeDesk bare;
  bare.tray = false;
  ASSERT_TRUE(wf::shell::close_notice_seen(bare.handling()));
  EXPECT_EQ(bare.did, (std::vector<std::string>{"quit"}));

  FakeDesk busy;
  busy.tray = false;
  busy.busy = true;
  ASSERT_TRUE(wf::shell::close_notice_seen(busy.handling()));
  EXPECT_TRUE(busy.did.empty());
}

TEST_F(CloseHandlingTest, TheCommandActsEvenWhenTheMarkerCannotBeWritten) {
  wf::test::TempHome home;
  const fs::path config = home.personal_dir() / "config";
  fs::create_directories(config / "close-notice-seen");  // a directory where the file goes

  FakeDesk desk;
  wf::shell::set_close_handling(desk.handling());
  auto answer = wf::test::run_table_command(wf::shell::shell_commands(), "app_close_notice_seen",
                                            Value::object());
  wf::shell::set_close_handling(wf::shell::default_close_handling());

  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with((config / "close-notice-seen").string() + ": "))
      << answer.error();
  EXPECT_EQ(desk.did, (std::vector<std::string>{"hide"}));

  fs::remove(config / "close-notice-seen");
  FakeDesk again;
  wf::shell::set_close_handling(again.handling());
  auto ok = wf::test::run_table_command(wf::shell::shell_commands(), "app_close_notice_seen",
                                        Value::object());
  wf::shell::set_close_handling(wf::shell::default_close_handling());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->is_null());
  EXPECT_EQ(again.did, (std::vector<std::string>{"hide"}));
}

}  // namespace
