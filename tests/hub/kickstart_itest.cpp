// The hub kickstart with a stand-in systemctl run as a real process on PATH: which machines
// may kickstart, the unit files looked for, the units started in their order, the receipt and
// the refusal words, and the busy flag held while the service work runs and cleared on every
// way out.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "hub/commands.hpp"
#include "hub/kickstart.hpp"
#include "shell/commands.hpp"
#include "shell/stop/stop_commands.hpp"
#include "shell/tray/close_notice.hpp"
#include "support/fake_systemd.hpp"
#include "support/hub_home.hpp"
#include "support/table_command.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::FakeSystemd;
using wf::test::HubHomeVia;
using wf::test::HubKit;

const std::string db_unit = "wendlefax-hub-postgres.service";
const std::string hub_unit = "wendlefax-hub.service";
const std::vector<std::string> both_run = {"start " + db_unit, "restart " + hub_unit};

// A machine that created its pool (the personal pool record names the hub home), with the
// stand-in systemctl first on PATH.
struct KickstartKit {
  HubKit kit{HubHomeVia::pool_record};
  FakeSystemd systemd{kit.home.bin_dir(), kit.home.root() / "systemd"};
  wf::hub::KickstartInFlight inflight;

  KickstartKit() { kit.home.prepend_path(kit.home.bin_dir()); }

  fs::path unit_dir() const { return kit.home.home() / ".config" / "systemd" / "user"; }
  void write_unit(const std::string& unit) const {
    fs::create_directories(unit_dir());
    wf::test::write_file(unit_dir() / unit, "[Service]\nExecStart=/bin/true\n");
  }
  void write_units() const {
    write_unit(db_unit);
    write_unit(hub_unit);
  }
  wf::Result<Value> kickstart() { return wf::hub::hub_kickstart(inflight); }
};

// Waits for the stand-in to have logged an action: the run has reached systemctl.
void wait_for_actions(const FakeSystemd& systemd, std::size_t count) {
  for (int i = 0; i < 3000 && systemd.actions().size() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(systemd.actions().size(), count);
}

TEST(HubKickstart, StartsTheDatabaseThenRestartsTheHubAndAnswersTheReceipt) {
  KickstartKit k;
  k.write_units();
  auto receipt = k.kickstart();
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_EQ(*receipt,
            (Value{{"schemaVersion", "zelph.hub-kickstart/1"},
                   {"status", "kickstarted"},
                   {"units", Value::array({{{"action", "start-if-stopped"},
                                            {"exitCode", 0},
                                            {"label", db_unit}},
                                           {{"action", "restart"},
                                            {"exitCode", 0},
                                            {"label", hub_unit}}})},
                   {"waitedForReady", false}}));
  EXPECT_EQ(wf::json::compact(*receipt).find("\"schemaVersion\""), 1u);
  EXPECT_EQ(k.systemd.calls(),
            (std::vector<std::string>{"--user start " + db_unit, "--user restart " + hub_unit}));
  EXPECT_FALSE(k.inflight.flag.load());
}

TEST(HubKickstart, UnitFilesMayBeLinksToRegularFiles) {
  KickstartKit k;
  fs::create_directories(k.unit_dir());
  fs::create_directories(k.kit.home.root() / "units");
  wf::test::write_file(k.kit.home.root() / "units" / db_unit, "[Service]\n");
  wf::test::write_file(k.kit.home.root() / "units" / hub_unit, "[Service]\n");
  fs::create_symlink(k.kit.home.root() / "units" / db_unit, k.unit_dir() / db_unit);
  fs::create_symlink(k.kit.home.root() / "units" / hub_unit, k.unit_dir() / hub_unit);
  auto receipt = k.kickstart();
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_EQ(k.systemd.actions(), both_run);
}

TEST(HubKickstart, AMachineThatOnlyJoinedRunsNothing) {
  KickstartKit k;
  k.write_units();
  wf::test::write_joined_device(k.kit.home, k.kit.hub.url(), k.kit.ca.pem(),
                                std::string(wf::test::test_pool_id));
  auto refused = k.kickstart();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "hub_kickstart_not_a_created_pool");
  EXPECT_TRUE(k.systemd.calls().empty());
  EXPECT_FALSE(k.inflight.flag.load());
}

TEST(HubKickstart, AHomeThatIsUnsetOrEmptyIsRefused) {
  for (bool unset : {true, false}) {
    KickstartKit k;
    k.write_units();
    // The personal directory is found through XDG_DATA_HOME, so the pool record stays.
    if (unset) {
      k.kit.home.unset_env("HOME");
    } else {
      k.kit.home.set_env("HOME", "");
    }
    auto refused = k.kickstart();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "hub_kickstart_uid_unknown") << (unset ? "unset" : "empty");
    EXPECT_TRUE(k.systemd.calls().empty());
    EXPECT_FALSE(k.inflight.flag.load());
  }
}

TEST(HubKickstart, AMissingUnitFileIsNamedAndNothingRuns) {
  struct Case {
    std::vector<std::string> present;
    std::string named;
  };
  const std::vector<Case> cases = {
      {{hub_unit}, db_unit},
      {{db_unit}, hub_unit},
      {{}, db_unit},
  };
  for (const auto& c : cases) {
    KickstartKit k;
    fs::create_directories(k.unit_dir());
    for (const auto& unit : c.present) k.write_unit(unit);
    auto refused = k.kickstart();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "hub_kickstart_unit_absent: " + c.named);
    EXPECT_TRUE(k.systemd.calls().empty());
    EXPECT_FALSE(k.inflight.flag.load());
  }
  // A directory in a unit file's place is not a unit file.
  KickstartKit k;
  k.write_unit(hub_unit);
  fs::create_directories(k.unit_dir() / db_unit);
  auto refused = k.kickstart();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "hub_kickstart_unit_absent: " + db_unit);
}

TEST(HubKickstart, ARefusalOfSystemdStopsTheRunWithItsTrimmedWords) {
  struct Case {
    std::string unit;
    std::string action;
    std::string err;
    std::string words;
    std::vector<std::string> run;
  };
  const std::vector<Case> cases = {
      {db_unit, "start", "  Unit is masked.\n", "Unit is masked.", {"start " + db_unit}},
      {db_unit, "start", "", "", {"start " + db_unit}},
      {hub_unit, "restart", "Job failed: exit-code\n\n", "Job failed: exit-code", both_run},
      {hub_unit, "restart", "bad \xff byte", "bad \xef\xbf\xbd byte", both_run},
  };
  for (const auto& c : cases) {
    KickstartKit k;
    k.write_units();
    k.systemd.fail_action(c.unit, c.action, c.err);
    auto refused = k.kickstart();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "hub_kickstart_refused_by_systemd: " + c.unit + ": " + c.words);
    EXPECT_EQ(k.systemd.actions(), c.run);
    EXPECT_FALSE(k.inflight.flag.load());
    // A failed kickstart does not keep the next one out.
    fs::remove(k.kit.home.root() / "systemd" / (c.unit + "." + c.action + ".fail"));
    EXPECT_TRUE(k.kickstart().has_value());
  }
}

TEST(HubKickstart, ASystemctlThatCannotBeStartedIsNamedWithTheSystemsWords) {
  KickstartKit k;
  k.write_units();
  const fs::path empty_bin = k.kit.home.root() / "empty-bin";
  fs::create_directories(empty_bin);
  k.kit.home.set_env("PATH", empty_bin.string());
  auto refused = k.kickstart();
  ASSERT_FALSE(refused.has_value());
  const std::string prefix = "hub_kickstart_refused_by_systemd: " + db_unit + ": ";
  EXPECT_TRUE(refused.error().starts_with(prefix)) << refused.error();
  EXPECT_GT(refused.error().size(), prefix.size()) << refused.error();
  EXPECT_TRUE(k.systemd.calls().empty());
  EXPECT_FALSE(k.inflight.flag.load());
}

TEST(HubKickstart, ASecondCallWhileTheFirstRunsIsBusyAndTheShellSeesIt) {
  KickstartKit k;
  k.write_units();
  wf::shell::register_kickstart_in_flight(&k.inflight.flag);
  k.systemd.hold_action(db_unit, "start");
  EXPECT_FALSE(wf::shell::application_busy());

  auto first = std::async(std::launch::async, [&k] { return k.kickstart(); });
  wait_for_actions(k.systemd, 1);
  EXPECT_TRUE(k.inflight.flag.load());
  EXPECT_TRUE(wf::shell::kickstart_in_flight_now());
  EXPECT_TRUE(wf::shell::application_busy());
  for (int i = 0; i < 2; ++i) {
    auto busy = k.kickstart();
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error(), "hub_kickstart_busy");
  }
  EXPECT_TRUE(k.inflight.flag.load()) << "a busy refusal must not clear the runner's flag";
  // Quitting now would cut the restart short: it is refused before any stop is tried.
  auto quit = wf::test::run_table_command(wf::shell::shell_commands(), "app_quit",
                                          {{"anyway", true}});
  ASSERT_FALSE(quit.has_value());
  // The same words as for a pool ceremony or an install.
  EXPECT_EQ(quit.error(),
            "app_busy: Wendlefax is finishing a stop, a pool ceremony or an install — quit once it "
            "says it is done");

  k.systemd.release_action(db_unit, "start");
  auto receipt = first.get();
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_FALSE(k.inflight.flag.load());
  EXPECT_FALSE(wf::shell::application_busy());
  EXPECT_EQ(k.systemd.actions(), both_run);

  EXPECT_TRUE(k.kickstart().has_value());
  wf::shell::register_kickstart_in_flight(nullptr);
}

TEST(HubKickstart, ThePageCommandUsesTheApplicationsFlag) {
  KickstartKit k;
  k.write_units();
  k.systemd.hold_action(hub_unit, "restart");
  auto& app_flag = wf::hub::kickstart_in_flight().flag;
  auto first = std::async(std::launch::async, [] {
    return wf::test::run_table_command(wf::hub::hub_commands(), "hub_kickstart", Value::object());
  });
  wait_for_actions(k.systemd, 2);
  EXPECT_TRUE(app_flag.load());
  auto busy = wf::test::run_table_command(wf::hub::hub_commands(), "hub_kickstart",
                                          Value::object());
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error(), "hub_kickstart_busy");
  k.systemd.release_action(hub_unit, "restart");
  auto receipt = first.get();
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_EQ((*receipt)["units"].size(), 2u);
  EXPECT_FALSE(app_flag.load());
}

}  // namespace
