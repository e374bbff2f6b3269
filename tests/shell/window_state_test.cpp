// The window's mode as app_window_state tells it: one probe answers for two seconds, a call
// made while a probe runs answers "no tray host" at once without starting another, a probe
// too slow for its caller still leaves its late answer for the next, and a followed link's
// panel reaches the page once.

#include "shell/tray/window_state.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "shell/commands.hpp"
#include "shell/startup/link_panel.hpp"
#include "support/table_command.hpp"

namespace {

using namespace std::chrono_literals;
using wf::shell::WindowTrayProbe;

// A bus question the test answers by hand, and a clock the test moves.
struct Desk {
  std::mutex lock;
  std::condition_variable changed;
  int probes = 0;
  bool hold = false;  // probes wait while set
  bool present = true;
  WindowTrayProbe::Clock::time_point now{};

  WindowTrayProbe probe(std::chrono::milliseconds wait = 1h) {
    return WindowTrayProbe({
        .probe =
            [this] {
              std::unique_lock guard(lock);
              ++probes;
              changed.notify_all();
              changed.wait(guard, [&] { return !hold; });
              return present;
            },
        .now =
            [this] {
              std::lock_guard guard(lock);
              return now;
            },
        .wait = wait,
    });
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard guard(lock);
    now += by;
  }
  void release() {
    std::lock_guard guard(lock);
    hold = false;
    changed.notify_all();
  }
  void wait_for_probes(int count) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return probes >= count; });
  }
};

TEST(WindowTrayProbe, ARecordAnswersForTwoWholeSeconds) {
  wf::TaskRuntime runtime;
  Desk desk;
  auto probe = desk.probe();

  EXPECT_TRUE(probe.tray_host_present(runtime));
  desk.present = false;
  desk.advance(1999ms);
  EXPECT_TRUE(probe.tray_host_present(runtime));  // still the recorded answer
  EXPECT_EQ(desk.probes, 1);

  desk.advance(1ms);
  EXPECT_FALSE(probe.tray_host_present(runtime));
  EXPECT_EQ(desk.probes, 2);
}

TEST(WindowTrayProbe, ACallWhileAProbeRunsAnswersNoTrayAtOnce) {
  wf::TaskRuntime runtime;
  Desk desk;
  desk.hold = true;
  auto probe = desk.probe();

  auto first = std::async(std::launch::async, [&] { return probe.tray_host_present(runtime); });
  desk.wait_for_probes(1);
  EXPECT_FALSE(probe.tray_host_present(runtime));
  EXPECT_FALSE(probe.tray_host_present(runtime));
  desk.release();
  EXPECT_TRUE(first.get());
  EXPECT_EQ(desk.probes, 1);
}

TEST(WindowTrayProbe, ASlowProbeCountsAsNoTrayUntilItsAnswerLands) {
  wf::TaskRuntime runtime;
  Desk desk;
  desk.hold = true;
  auto probe = desk.probe(0ms);  // the caller gives up at once

  EXPECT_FALSE(probe.tray_host_present(runtime));
  desk.wait_for_probes(1);
  // The record says "no tray host" for now; a caller within two seconds gets it.
  EXPECT_FALSE(probe.tray_host_present(runtime));
  EXPECT_EQ(desk.probes, 1);

  // The late answer replaces the record.
  desk.release();
  for (int i = 0; i < 1000 && !probe.tray_host_present(runtime); ++i) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(probe.tray_host_present(runtime));
  EXPECT_EQ(desk.probes, 1);
}

TEST(AppWindowState, AnswersTheModeAndTakesTheLinkPanelOnce) {
  // No tray icon is built in this program, so the desktop counts as having no tray.
  wf::shell::record_link_panel(std::string(wf::shell::notifications_panel));
  auto first = wf::test::run_table_command(wf::shell::shell_commands(), "app_window_state",
                                           wf::json::Value::object());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (wf::json::Value{{"mode", "window-only"}, {"panel", "notifications"}}));

  auto second = wf::test::run_table_command(wf::shell::shell_commands(), "app_window_state",
                                            wf::json::Value::object());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, (wf::json::Value{{"mode", "window-only"}, {"panel", nullptr}}));

  // A link to the main page records none, replacing a panel left before it.
  wf::shell::record_link_panel(std::string(wf::shell::notifications_panel));
  wf::shell::record_link_panel(std::nullopt);
  EXPECT_EQ(wf::shell::take_link_panel(), std::nullopt);
}

TEST(AppWindowState, WithATrayHostTheModeIsWithTray) {
  EXPECT_EQ(wf::shell::window_state_answer(true, std::nullopt),
            (wf::json::Value{{"mode", "with-tray"}, {"panel", nullptr}}));
}

}  // namespace
