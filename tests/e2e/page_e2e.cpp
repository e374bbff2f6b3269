// The main window's page as a person meets it, on a display of the test's own and against a
// fake agent daemon: the status line that keeps reading the daemon, a slow status answer
// overtaken by a newer one, the page going on when the daemon goes away, the close notice,
// the two-tap "Stop everything now", and the Surface and Depth in the day and night looks. Screenshots of each step are kept under $WF_BUILD_DIR/test-artifacts/
// for a person to look at.
//
// The tests judge what can be seen from outside the program: the requests the daemon
// receives, the page calls the program logs, the page's words as the accessibility bus tells
// them (as a screen reader hears them), and how the window's pixels change where only a
// change is meant (never their exact values).
//
// No window manager runs on the test's display, so the window takes the keyboard only once it
// is clicked; the tests click the window-only band's sentence (this desktop has no tray) and
// move with Tab as a keyboard user does.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "close_request.hpp"
#include "core/json_text.hpp"
#include "e2e_run.hpp"
#include "support/fake_agent.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::ProgramRun;
using wf::test::XScreen;
using wf::test::alike;
using wf::test::brightness;
using wf::test::eventually;
using wf::test::pixel;

constexpr const char* page_node = "e2e-node";

// The words the page shows.
constexpr const char* idle_stop_label = "Stop everything now";
constexpr const char* page_depth_button = "⚙ Depth";
constexpr const char* armed_stop_label = "Tap again to stop Wendlefax on this machine";
constexpr const char* ready_sentence =
    "Wendlefax is running on this Linux machine and is ready to contribute.";
constexpr const char* contribute_off_sentence =
    "Wendlefax is running on this Linux machine; contributing is off.";
constexpr const char* not_answering_sentence = "Wendlefax is not answering on this Linux machine.";

// From the window-only band's sentence: its stop button, then the Depth button.
constexpr int tabs_band_to_stop = 1;
constexpr int tabs_band_to_depth_button = 2;
// The window-only band's stop button lies in the left third of the window, between these
// distances from its top edge (above them runs the page's animated light line).
constexpr int stop_button_top = 24;
constexpr int stop_button_bottom = 104;
// Scrolled to its end, the page shows the status line along the window's bottom edge.
constexpr int status_line_height = 48;
// How far apart a channel may be where the page's background shimmers.
constexpr int shimmer = 24;

// The status answer of a joined machine whose policy is loaded, contributing and eligible.
Value eligible_status(const wf::test::DaemonHome& daemon) {
  Value status = daemon.status_ok(page_node);
  status["policyStatus"] = "loaded";
  status["policy"] = Value{{"enabled", true}};
  status["eligibility"] = "eligible";
  return status;
}

// The same machine with its Contribute switch off: another status sentence.
Value contribute_off_status(const wf::test::DaemonHome& daemon) {
  Value status = eligible_status(daemon);
  status["policy"] = Value{{"enabled", false}};
  return status;
}

class PageEndToEnd : public wf::test::DaemonRun {
 protected:
  void arrange() override {
    daemon.agent.on("status", eligible_status(daemon));
    daemon.agent.on("shutdown", AgentAnswer::ok());
  }

  std::string page_buttons() const { return wf::test::names_of(seen, "push button"); }
  static std::string focus_names(const std::vector<wf::test::Accessible>& focus) {
    std::string out;
    for (const auto& a : focus) {
      if (a.states.find("focused") != std::string::npos) out += a.role + " " + a.name + "\n";
    }
    return out;
  }

  // Starts the program (with the desktop preferring the dark look when asked) and waits
  // until its window is up and its page has read the status.
  std::unique_ptr<ProgramRun> start(bool dark = false) {
    auto app = start_app("page call control_status",
                         {.look = dark ? wf::test::Look::night : wf::test::Look::day});
    // The page's fonts come up after it first paints; by its second status read they have
    // long been there. (The page's reads are counted: the tray's watcher reads too.)
    EXPECT_TRUE(app->wait_for_output("page call control_status", 2)) << app->error_output();
    return app;
  }

  XScreen::Picture capture_when(const std::function<bool(const XScreen::Picture&)>& settled,
                                std::chrono::milliseconds limit = 60s) {
    XScreen::Picture picture;
    EXPECT_TRUE(eventually(
        [&] {
          picture = screen->capture();
          return !picture.rgb.empty() && settled(picture);
        },
        limit));
    return picture;
  }

  // A picture taken once the screen stopped changing between two looks, or the last one
  // when it kept changing for a while (the page's light line moves on its own): what these
  // pictures are for does not depend on the stillness.
  XScreen::Picture capture_still() {
    XScreen::Picture last = capture_drawn();
    eventually(
        [&] {
          XScreen::Picture now = screen->capture();
          if (now.rgb.empty()) return false;
          const bool still = alike(now, last, area) > 0.999;
          last = std::move(now);
          return still;
        },
        10s);
    return last;
  }

  XScreen::Area stop_button() const {
    return {area.x, area.y + stop_button_top, area.width / 3,
            stop_button_bottom - stop_button_top};
  }
  // The left of the status line, clear of the scroll bar.
  XScreen::Area status_line() const {
    return {area.x, area.y + area.height - status_line_height, area.width * 2 / 3,
            status_line_height};
  }

  // Scrolls the page to its end, where the status line is, and waits for it to stand still.
  XScreen::Picture show_status_line() {
    keys().take_keyboard();
    input->key("End");
    return capture_still();
  }
};

TEST_F(PageEndToEnd, TheStatusLineKeepsReadingTheDaemonAndOpensItsDetails) {
  auto app = start();
  const XScreen::Picture line = show_status_line();
  keep(line, "page-status-eligible.png");
  // Details ends the status line: its last dark (text) pixel on the light ground.
  const XScreen::Area band = status_line();
  int right = -1, row = -1;
  for (int y = band.y; y < band.y + band.height; ++y) {
    for (int x = band.x; x < band.x + band.width; ++x) {
      const auto* p = pixel(line, x, y);
      if ((p[0] + p[1] + p[2]) / 3 < 110 && x > right) right = x, row = y;
    }
  }
  ASSERT_GT(right, band.x) << "no text on the status line";
  input->click({right - 20, row});
  // The details open below the line, so the page grows: at its end again (the page may take
  // a moment to lay the details out), everything above the line has moved up.
  keep(capture_when([&](const XScreen::Picture& p) {
         const bool grown = alike(p, line, area, shimmer) < 0.95;
         if (!grown) input->key("End");
         return grown;
       }),
       "page-status-details.png");
  // The status is read again and again while the window shows, each read a page call. The
  // daemon's status is read by the Vistrel connection's poll too, so each count is awaited.
  const std::size_t reads = daemon.agent.requests("status").size();
  const std::size_t calls = app->count("page call control_status");
  EXPECT_TRUE(eventually([&] {
    return daemon.agent.requests("status").size() >= reads + 3 &&
           app->count("page call control_status") >= calls + 3;
  })) << app->output();
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(PageEndToEnd, ASlowStatusAnswerOvertakenByANewerOneLeavesTheNewerOneShown) {
  auto app = start();
  const XScreen::Picture eligible = show_status_line();
  keep(eligible, "page-status-before-slow.png");

  // The next answer says Contribute is off but comes only after the page's next read began
  // (reads are 3 s apart); every answer after it says the machine is eligible again.
  daemon.agent.on_sequence(
      "status", {AgentAnswer::json(contribute_off_status(daemon)).after(4500ms),
                 AgentAnswer::json(eligible_status(daemon))});
  daemon.agent.clear_requests();
  ASSERT_TRUE(eventually([&] { return daemon.agent.requests("status").size() >= 3; }))
      << app->output();
  // Once the reads after the slow one have been answered, the line shows the newer answer.
  ASSERT_TRUE(eventually([&] {
    read_page();
    return wf::test::shows_words(seen, ready_sentence) ||
           wf::test::shows_words(seen, contribute_off_sentence);
  })) << "no status sentence shows among " << seen.size() << " accessibles";
  EXPECT_TRUE(wf::test::shows_words(seen, ready_sentence));
  EXPECT_FALSE(wf::test::shows_words(seen, contribute_off_sentence));
  keep(capture_still(), "page-status-after-slow.png");

  // The slow answer's sentence, taken last, shows.
  daemon.agent.on("status", contribute_off_status(daemon));
  EXPECT_TRUE(eventually([&] { return wf::test::shows_words(read_page(), contribute_off_sentence); }));
  keep(capture_still(), "page-status-contribute-off.png");
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(PageEndToEnd, TheFirstCloseShowsTheNoticeInThePageAndItsOkQuits) {
  auto app = start();
  keys().take_keyboard();

  // This desktop has no tray, so the first close keeps the window and explains.
  ASSERT_TRUE(wf::test::send_close_request(*window));
  ASSERT_TRUE(app->wait_for_output("main window close: first-notice")) << app->output();
  EXPECT_TRUE(eventually([&] {
    return wf::test::shows(read_page(), "heading", "Closing this window quits the app");
  })) << wf::test::names_of(seen, "heading");
  // The notice takes the focus onto its button; Return goes only where the focus is.
  ASSERT_TRUE(eventually([&] {
    return wf::test::focused(read_page(), "push button", "OK — close the window");
  })) << "the focus is on:\n" << focus_names(seen) << "the buttons:\n" << page_buttons();
  keep(capture_still(), "page-close-notice.png");
  EXPECT_TRUE(app->running());

  // The notice takes the focus onto its "OK — close the window"; Return records that it was
  // read and, with no tray to come back from, the app ends.
  input->key("Return");
  EXPECT_TRUE(app->wait_for_output("page call app_close_notice_seen")) << app->output();
  EXPECT_EQ(app->wait(), 0);
  EXPECT_TRUE(fs::exists(daemon.home.personal_dir() / "config" / "close-notice-seen"));
}

TEST_F(PageEndToEnd, WhenTheDaemonGoesAwayThePageKeepsAskingAndSaysSo) {
  auto app = start();
  const XScreen::Picture connected = show_status_line();
  keep(connected, "page-daemon-connected.png");

  daemon.agent.stop();
  const std::size_t calls = app->count("page call control_status");
  // Reads keep coming with no daemon to answer them.
  EXPECT_TRUE(app->wait_for_output("page call control_status", calls + 3)) << app->output();
  // The status line's sentence changes to the not-connected one.
  EXPECT_TRUE(eventually([&] { return wf::test::shows_words(read_page(), not_answering_sentence); }));
  keep(capture_still(), "page-daemon-not-connected.png");
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(PageEndToEnd, OneTapOfStopEverythingSendsNothingAndTwoTapsStopOnce) {
  auto app = start();
  const XScreen::Picture idle = capture_still();
  keep(idle, "page-stop-idle.png");

  keys().take_keyboard();
  ASSERT_TRUE(wf::test::move_focus_to("wendlefax", [&] { input->key("Tab"); }, "push button",
                                      idle_stop_label, tabs_band_to_stop + 10))
      << "the keyboard is not on the stop button; the buttons:\n" << page_buttons();

  input->key("Return");
  // One tap arms the button: its label changes for 6 s, then it comes back.
  ASSERT_TRUE(eventually([&] {
    return wf::test::shows(read_page(), "push button", armed_stop_label);
  })) << page_buttons();
  keep(screen->capture(), "page-stop-armed.png");
  // Its 6 s ran out with nothing sent: the whole time a second tap could have stopped passed.
  EXPECT_TRUE(eventually([&] {
    read_page();
    return !wf::test::shows(seen, "push button", armed_stop_label) &&
           wf::test::focused(seen, "push button", idle_stop_label);
  })) << "the armed button did not return to its idle label; the buttons:\n" << page_buttons();
  keep(screen->capture(), "page-stop-disarmed.png");
  EXPECT_TRUE(daemon.agent.requests("shutdown").empty());
  EXPECT_EQ(app->count("page call control_shutdown"), 0u);

  // Two taps in a row stop, once.
  input->key("Return");
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("shutdown").empty(); }))
      << app->output();
  // The page tells of the stop once it settled; by then nothing else was sent.
  EXPECT_TRUE(app->wait_for_output("page call control_shutdown"));
  const XScreen::Picture stopped = capture_when([&](const XScreen::Picture& p) {
    return alike(p, idle, area) < 0.99;
  });
  keep(stopped, "page-stop-stopping.png");
  const std::size_t reads = daemon.agent.requests("status").size();
  EXPECT_TRUE(eventually([&] { return daemon.agent.requests("status").size() > reads; }));
  EXPECT_EQ(daemon.agent.requests("shutdown").size(), 1u);
  EXPECT_EQ(app->count("page call control_shutdown"), 1u);
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(PageEndToEnd, SurfaceAndDepthInTheDayLook) {
  auto app = start();
  const XScreen::Picture surface = capture_still();
  keep(surface, "page-surface-day.png");
  keys().take_keyboard();
  ASSERT_TRUE(wf::test::move_focus_to(
      "wendlefax", [&] { input->key("Tab"); }, "push button", page_depth_button,
      tabs_band_to_depth_button + 10));
  input->key("Return");
  capture_when([&](const XScreen::Picture& p) { return alike(p, surface, area) < 0.6; });
  keep(capture_still(), "page-depth-day.png");
  // A day page is mostly light.
  EXPECT_GT(brightness(surface, area), 128.0);
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(PageEndToEnd, SurfaceAndDepthInTheNightLook) {
  auto app = start(/*dark=*/true);
  const XScreen::Picture surface = capture_still();
  keep(surface, "page-surface-night.png");
  keys().take_keyboard();
  ASSERT_TRUE(wf::test::move_focus_to(
      "wendlefax", [&] { input->key("Tab"); }, "push button", page_depth_button,
      tabs_band_to_depth_button + 10));
  input->key("Return");
  capture_when([&](const XScreen::Picture& p) { return alike(p, surface, area) < 0.6; });
  const XScreen::Picture depth = capture_still();
  keep(depth, "page-depth-night.png");
  // A night page is mostly dark, the Surface and Depth alike.
  EXPECT_LT(brightness(surface, area), 128.0);
  EXPECT_LT(brightness(depth, area), 128.0);
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
