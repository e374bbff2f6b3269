// The hook through which status outcomes reach the tray: nothing happens without one, a
// replaced hook no longer hears anything, and a hook may replace itself while it runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/tray_refresh.hpp"

namespace {

using wf::shell::set_tray_status_hook;
using wf::shell::tray_status_changed;
using wf::shell::TrayStatus;

TEST(TrayRefresh, OutcomesReachOnlyTheInstalledHook) {
  tray_status_changed(TrayStatus(wf::json::Value{{"status", "ok"}}));  // no hook: dropped

  std::vector<std::string> first;
  std::vector<std::string> second;
  set_tray_status_hook([&](const TrayStatus& s) { first.push_back(s ? s->dump() : s.error()); });
  tray_status_changed(TrayStatus(wf::json::Value{{"status", "ok"}}));
  tray_status_changed(TrayStatus(wf::fail("control response was not JSON")));

  set_tray_status_hook([&](const TrayStatus& s) { second.push_back(s ? s->dump() : s.error()); });
  tray_status_changed(TrayStatus(wf::json::Value("late")));

  set_tray_status_hook({});
  tray_status_changed(TrayStatus(wf::json::Value("gone")));

  EXPECT_EQ(first,
            (std::vector<std::string>{R"({"status":"ok"})", "control response was not JSON"}));
  EXPECT_EQ(second, (std::vector<std::string>{R"("late")"}));
}

TEST(TrayRefresh, AHookMayRemoveItselfWhileItRuns) {
  int calls = 0;
  set_tray_status_hook([&](const TrayStatus&) {
    ++calls;
    set_tray_status_hook({});
  });
  tray_status_changed(TrayStatus(wf::json::Value(1)));
  tray_status_changed(TrayStatus(wf::json::Value(2)));
  EXPECT_EQ(calls, 1);
}

}  // namespace
