// The refresh from a status outcome to the tray menu: a reading that changes nothing touches
// no item, a failed request never consults the pool record, and the hub note comes from this
// machine's personal pool record.

#include "shell/tray/tray_menu_items.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.hpp"

namespace {

using wf::json::Value;
using wf::shell::initial_menu_model;
using wf::shell::show_in_the_tray_menu;
using wf::shell::TrayMenuItems;

// Counts what the refresh asks of its surroundings.
struct Surroundings {
  bool hub = false;
  int hub_reads = 0;
  int applies = 0;

  bool refresh(TrayMenuItems& items, const wf::TrayStatus& outcome) {
    return show_in_the_tray_menu(
        items, outcome,
        [this] {
          ++hub_reads;
          return hub;
        },
        [this] { ++applies; });
  }
};

const Value loaded_on = Value::parse(
    R"({"status":"ok","policyStatus":"loaded","policy":{"enabled":true},)"
    R"("eligibility":"eligible"})");

TEST(TrayMenuRefresh, AppliesOnlyWhenTheModelChanges) {
  TrayMenuItems items(initial_menu_model());
  Surroundings around;

  EXPECT_TRUE(around.refresh(items, wf::TrayStatus(loaded_on)));
  EXPECT_EQ(items.shown().status_line,
            "Wendlefax is running on this Linux machine and is ready to contribute.");
  EXPECT_TRUE(items.shown().contribute_checked);

  // The same answer again, and one that differs only in fields the menu does not read.
  Value other = loaded_on;
  other["nodeId"] = "n-9";
  EXPECT_FALSE(around.refresh(items, wf::TrayStatus(loaded_on)));
  EXPECT_FALSE(around.refresh(items, wf::TrayStatus(other)));
  EXPECT_EQ(around.applies, 1);

  // The hub appears: only the quit label changes, and that is enough to apply.
  around.hub = true;
  EXPECT_TRUE(around.refresh(items, wf::TrayStatus(loaded_on)));
  EXPECT_EQ(items.shown().quit_label,
            "Quit Wendlefax (this Linux machine keeps sharing when it can; Quit does not stop "
            "the pool's hub)");
  EXPECT_EQ(around.applies, 2);
}

TEST(TrayMenuRefresh, AFailedRequestIsNoAnswerWithoutReadingThePoolRecord) {
  TrayMenuItems items(initial_menu_model());
  Surroundings around;
  around.hub = true;

  EXPECT_TRUE(around.refresh(items, wf::TrayStatus(wf::fail("control socket unavailable"))));
  EXPECT_EQ(around.hub_reads, 0);
  EXPECT_EQ(items.shown().status_line, "Wendlefax is not answering on this Linux machine.");
  EXPECT_EQ(items.shown().quit_label, "Quit Wendlefax (closes this app only)");
  EXPECT_FALSE(items.shown().contribute_enabled);

  EXPECT_FALSE(around.refresh(items, wf::TrayStatus(wf::fail("another failure"))));
  EXPECT_EQ(around.applies, 1);
}

TEST(TrayMenuRefresh, StartsWithTheModelOfAStatusNotYetAsked) {
  const TrayMenuItems items(initial_menu_model());
  EXPECT_EQ(items.shown().status_line, "Checking Wendlefax on this Linux machine\u2026");
  EXPECT_EQ(items.shown().quit_label, "Quit Wendlefax (closes this app only)");
  EXPECT_FALSE(items.shown().contribute_enabled);
  EXPECT_FALSE(items.shown().contribute_checked);
}

TEST(HoldsHubHere, FollowsThePersonalPoolRecord) {
  wf::test::TempHome home;
  EXPECT_FALSE(wf::shell::holds_hub_here());

  const auto record = home.personal_dir() / "hub" / "pool.json";
  std::filesystem::create_directories(record.parent_path());
  wf::test::write_file(record, R"({"schemaVersion":"zelph.personal-pool/1","hubHome":"/srv/hub"})");
  EXPECT_TRUE(wf::shell::holds_hub_here());

  wf::test::write_file(record, R"({"schemaVersion":"zelph.personal-pool/2","hubHome":"/srv/hub"})");
  EXPECT_FALSE(wf::shell::holds_hub_here());
}

}  // namespace
