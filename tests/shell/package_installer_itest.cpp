// The package installer against real child processes: a fake pkexec and apt-get, and a
// stateful fake systemctl on PATH whose units get a new invocation identifier on every start
// or restart, so the restart decisions are made from what the service manager really says
// before and after the install.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/updates/package_installer.hpp"
#include "support/fake_installer.hpp"
#include "support/fake_systemd.hpp"
#include "support/temp_home.hpp"

namespace {

using wf::json::Value;
using wf::shell::agent_unit;
using wf::shell::hub_database_unit;
using wf::shell::hub_unit;

const std::string db(hub_database_unit);
const std::string hub(hub_unit);
const std::string agent(agent_unit);

class PackageInstallerTest : public ::testing::Test {
 protected:
  PackageInstallerTest() {
    home.prepend_path(home.bin_dir());
    package = home.root() / "copy" / "wendlefax_2.0_amd64.deb";
    std::filesystem::create_directories(package.parent_path());
    wf::test::write_file(package, "!<arch>\npackage bytes\n", 0600);
  }

  wf::Result<Value> install() {
    return wf::shell::run_package_installer(
        {package.string(), "/staged/wendlefax_2.0_amd64.deb"}, installer.programs());
  }

  wf::test::TempHome home;
  wf::test::FakeSystemd systemd{home.bin_dir(), home.root() / "systemd"};
  wf::test::FakeInstaller installer{home.bin_dir(), home.root() / "installer"};
  std::filesystem::path package;
  int case_number = 0;
};

struct RestartCase {
  const char* name;
  bool db_ran;
  bool hub_ran;
  bool agent_ran;
  std::vector<std::string> package_restarts;
  std::vector<std::string> actions;
  std::vector<std::string> restarted_by_package;
  Value hub_restarted;
  Value daemon_restarted;
};

TEST_F(PackageInstallerTest, RestartsWhatRanBeforeAndThePackageDidNotRestart) {
  const std::vector<RestartCase> cases = {
      {"the package restarted the database and the daemon",
       true, true, true, {db, agent},
       {"stop " + hub, "start " + hub}, {db, agent}, true, true},
      {"the package restarted nothing",
       true, true, true, {},
       {"stop " + hub, "restart " + db, "start " + hub, "restart " + agent}, {}, true, true},
      {"the package restarted everything",
       true, true, true, {db, hub, agent},
       {}, {db, hub, agent}, true, true},
      {"the hub did not run before but the package started it",
       true, false, false, {hub},
       {"stop " + hub, "restart " + db, "start " + hub}, {hub}, nullptr, nullptr},
      {"only the database ran, and the hub is down after the install",
       true, false, true, {agent},
       {"restart " + db}, {agent}, nullptr, true},
      {"the daemon did not run before",
       false, true, false, {},
       {"stop " + hub, "start " + hub}, {}, true, nullptr},
      {"nothing ran",
       false, false, false, {},
       {}, {}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets fake programs and unit states of its own, first on PATH.
    const auto rig = home.root() / ("case-" + std::to_string(++case_number));
    std::filesystem::create_directories(rig / "bin");
    home.prepend_path(rig / "bin");
    wf::test::FakeSystemd units(rig / "bin", rig / "systemd");
    wf::test::FakeInstaller apt(rig / "bin", rig / "installer");
    units.set_unit(db, c.db_ran, c.db_ran ? "db-0" : "");
    units.set_unit(hub, c.hub_ran, c.hub_ran ? "hub-0" : "");
    units.set_unit(agent, c.agent_ran, c.agent_ran ? "agent-0" : "");
    for (const auto& unit : c.package_restarts) apt.package_restarts(unit);

    auto answer = wf::shell::run_package_installer({package.string(), "/staged/p.deb"},
                                                   apt.programs());
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(units.actions(), c.actions);
    EXPECT_EQ((*answer)["restartedByPackage"], Value(c.restarted_by_package));
    EXPECT_EQ((*answer)["hubRestarted"], c.hub_restarted);
    EXPECT_EQ((*answer)["daemonRestarted"], c.daemon_restarted);
    EXPECT_EQ((*answer)["status"], "installed");
    EXPECT_EQ((*answer)["path"], "/staged/p.deb");
    ASSERT_EQ((*answer)["restarts"].size(), c.actions.size());
    for (std::size_t i = 0; i < c.actions.size(); ++i) {
      const auto& outcome = (*answer)["restarts"][i];
      EXPECT_EQ(outcome["action"].get<std::string>() + " " + outcome["unit"].get<std::string>(),
                c.actions[i]);
      EXPECT_TRUE(outcome["error"].is_null());
    }
    // Every unit that ran before runs after the install, under an invocation that is not the
    // one from before.
    if (c.db_ran) {
      EXPECT_NE(units.invocation(db), "db-0");
    }
    if (c.agent_ran) {
      EXPECT_NE(units.invocation(agent), "agent-0");
    }
    if (c.hub_ran) {
      EXPECT_NE(units.invocation(hub), "hub-0");
    }
  }
}

TEST_F(PackageInstallerTest, AnswersTheWholeInstallAnswerWithItsKeysInOrder) {
  systemd.set_unit(agent, true, "agent-0");
  auto answer = install();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(wf::json::compact(*answer),
            R"({"appliesVia":"installer-with-owner-present","daemonRestartError":null,)"
            R"("daemonRestarted":true,"hubRestartError":null,"hubRestarted":null,)"
            R"("installer":"apt","path":"/staged/wendlefax_2.0_amd64.deb",)"
            R"("restartedByPackage":[],)"
            R"("restarts":[{"action":"restart","error":null,"unit":"wendlefax-agent.service"}],)"
            R"("status":"installed"})");
  // pkexec was asked to run apt-get on the file it was given, nothing else.
  auto runs = installer.apt_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"install", "--yes", package.string()}));
  EXPECT_EQ(installer.pkexec_calls(),
            (std::vector<std::string>{installer.programs().apt_get + " install --yes " +
                                      package.string()}));
}

TEST_F(PackageInstallerTest, FailedRestartsAreReportedAndDoNotStopTheOthers) {
  systemd.set_unit(db, true, "db-0");
  systemd.set_unit(hub, true, "hub-0");
  systemd.set_unit(agent, true, "agent-0");
  systemd.fail_action(hub, "start", "Failed to start wendlefax-hub.service: Unit is masked.\n");
  systemd.fail_action(agent, "restart", "");

  auto answer = install();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(systemd.actions(), (std::vector<std::string>{"stop " + hub, "restart " + db,
                                                         "start " + hub, "restart " + agent}));
  EXPECT_EQ((*answer)["hubRestarted"], false);
  EXPECT_EQ((*answer)["hubRestartError"],
            "Failed to start wendlefax-hub.service: Unit is masked.");
  // An empty error output is still a failure: the error is the empty text.
  EXPECT_EQ((*answer)["daemonRestarted"], false);
  EXPECT_EQ((*answer)["daemonRestartError"], "");
  EXPECT_EQ((*answer)["restarts"][1]["error"], nullptr);
  EXPECT_EQ((*answer)["restarts"][3]["error"], "");
}

TEST_F(PackageInstallerTest, AServiceManagerThatCannotBeAskedRestartsNothing) {
  for (const auto& unit : {db, hub, agent}) {
    systemd.set_unit(unit, true, unit + "-0");
    systemd.fail_show(unit);
  }
  auto answer = install();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(systemd.actions().empty());
  EXPECT_EQ((*answer)["hubRestarted"], nullptr);
  EXPECT_EQ((*answer)["daemonRestarted"], nullptr);
  EXPECT_EQ((*answer)["restarts"], Value::array());
}

TEST_F(PackageInstallerTest, InstallerEndingsAreWordedAndRestartNothing) {
  struct EndCase {
    const char* name;
    std::function<void(const wf::test::FakeInstaller&)> arrange;
    std::optional<std::string> pkexec;  // another pkexec path
    std::string answer;
    bool apt_ran;
  };
  const std::vector<EndCase> cases = {
      {"the password prompt was dismissed",
       [](const auto& i) { i.pkexec_exits(126); }, std::nullopt,
       "package_update_install_declined: the password prompt was dismissed; nothing was "
       "installed",
       false},
      {"no one could be asked",
       [](const auto& i) { i.pkexec_exits(127); }, std::nullopt,
       "package_update_install_refused_by_polkit: no one could be asked for the password, or "
       "this account may not install packages; nothing was installed — in a terminal: sudo apt "
       "install /staged/wendlefax_2.0_amd64.deb",
       false},
      {"apt failed with one line of its own",
       [](const auto& i) {
         i.apt_exits(100, "E: Sub-process /usr/bin/dpkg returned an error code (1)\n");
       },
       std::nullopt,
       "package_update_install_failed: apt answered 100 — E: Sub-process /usr/bin/dpkg "
       "returned an error code (1)",
       true},
      {"pkexec itself answered another status",
       [](const auto& i) { i.pkexec_exits(1); }, std::nullopt,
       "package_update_install_failed: apt answered 1 — ", false},
      {"apt was ended by a signal",
       [](const auto& i) { i.apt_killed(); }, std::nullopt,
       "package_update_install_failed: apt answered a signal — ", true},
      {"pkexec cannot start",
       [](const auto&) {}, "/nonexistent/pkexec",
       "package_update_install_failed: pkexec could not start (No such file or directory (os "
       "error 2))",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets fake programs and unit states of its own, first on PATH.
    const auto rig = home.root() / ("case-" + std::to_string(++case_number));
    std::filesystem::create_directories(rig / "bin");
    home.prepend_path(rig / "bin");
    wf::test::FakeSystemd units(rig / "bin", rig / "systemd");
    wf::test::FakeInstaller apt(rig / "bin", rig / "installer");
    for (const auto& unit : {db, hub, agent}) units.set_unit(unit, true, unit + "-0");
    c.arrange(apt);
    auto programs = apt.programs();
    if (c.pkexec) programs.pkexec = *c.pkexec;

    auto answer = wf::shell::run_package_installer(
        {package.string(), "/staged/wendlefax_2.0_amd64.deb"}, programs);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.answer);
    EXPECT_EQ(apt.apt_runs().size(), c.apt_ran ? 1u : 0u);
    EXPECT_TRUE(units.actions().empty());
  }
}

TEST(UnitShow, ReadsTheTwoPropertiesLineByLine) {
  struct ShowCase {
    const char* output;
    bool active;
    const char* invocation;
  };
  const std::vector<ShowCase> cases = {
      {"ActiveState=active\nInvocationID=abc\n", true, "abc"},
      {"ActiveState=active\r\nInvocationID=abc\r\n", true, "abc"},
      {"InvocationID= abc \nActiveState= active \n", true, "abc"},
      {"ActiveState=activating\nInvocationID=abc\n", false, "abc"},
      {"ActiveState=inactive\nInvocationID=\n", false, ""},
      // A later line of the same kind wins; other lines are ignored.
      {"ActiveState=active\nActiveState=failed\nId=x\nInvocationID=a\nInvocationID=b", false,
       "b"},
      {"", false, ""},
      {"activestate=active\n", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    auto snapshot = wf::shell::parse_unit_show(c.output);
    EXPECT_EQ(snapshot.active, c.active);
    EXPECT_EQ(snapshot.invocation, c.invocation);
  }
}

TEST(RestartPlan, AnActiveUnitWithoutAnInvocationWasNotRestartedByThePackage) {
  wf::shell::UnitRuns before{{{false, ""}, {false, ""}, {true, "agent-0"}}};
  wf::shell::UnitRuns after{{{false, ""}, {false, ""}, {true, ""}}};
  EXPECT_EQ(wf::shell::restart_plan(before, after),
            (std::vector<wf::shell::RestartAction>{{"restart", agent}}));
  after[2].invocation = "agent-0";
  EXPECT_EQ(wf::shell::restart_plan(before, after),
            (std::vector<wf::shell::RestartAction>{{"restart", agent}}));
  after[2].invocation = "agent-1";
  EXPECT_TRUE(wf::shell::restart_plan(before, after).empty());
}

}  // namespace
