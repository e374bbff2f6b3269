// Start at login through the dispatcher and the task runtime, with fake activation and
// deactivation tools that record how they were run. The machine is laid out as one that
// joined a pool, so its setup target is real and can be changed under the command's feet.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "config/setup_target.hpp"
#include "core/busy_flags.hpp"
#include "core/page_call.hpp"
#include "core/pool_ceremony.hpp"
#include "core/task_runtime.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/commands.hpp"
#include "shell/updates/autostart.hpp"
#include "support/captured_log.hpp"
#include "support/daemon_kit.hpp"
#include "support/fake_setup_tool.hpp"
#include "support/fake_systemd.hpp"

namespace {

using wf::json::Value;
namespace fs = std::filesystem;

// Turns start at login on and off through a page call and holds three things against each other:
// what the setup tools were given, what the page is answered, and what config/app.json says
// afterwards. The fixture lays out a joined machine and two scripted tools. A call carries the
// target the page expects, and the command compares it with the machine's own both before and
// after the tool runs. start() returns a future at once, so a test can look at a command in
// mid-run, while set() waits for the answer. The ceremony flag is shared by the whole process and
// must be down again after a call.
const std::string changed = "This machine's setup target changed; refresh before applying";

class PromiseSink final : public wf::ReplySink {
 public:
  // The answer may come from a runtime thread; the promise carries it over to the test that waits
  // on the future.
  void deliver(wf::Result<Value> answer) override { m_promise.set_value(std::move(answer)); }
  std::future<wf::Result<Value>> future() { return m_promise.get_future(); }

 private:
  std::promise<wf::Result<Value>> m_promise;
};

class AutostartTest : public ::testing::Test {
 protected:
  AutostartTest() {
    // Later checks read several of these names from the environment a tool saw, and one expects
    // them to be missing, so values inherited by the test process have to go first.
    for (const char* name :
         {"ZELPH_HUB_HOME", "ZELPH_AGENT_STATE_PATH", "ZELPH_JOIN_CA_OUTPUT_PATH",
          "ZELPH_CONTROL_PLANE_URL", "ZELPH_TLS_CA_PATH", "ZELPH_LAN_ENABLED",
          "ZELPH_TRAY_AUTOSTART_EXECUTABLE"}) {
      home.home.unset_env(name);
    }
    home.home.set_env("ZELPH_TRAY_ACTIVATE_TOOL", activate.path().string());
    home.home.set_env("ZELPH_TRAY_DEACTIVATE_TOOL", deactivate.path().string());
    // Gives the machine the files of a joined node, app.json with its joinedNodeId among them.
    home.configure("node-1");
    activate.prints(R"({"status":"ok","trayAutostart":true})");
    deactivate.prints(R"({"status":"ok","trayAutostartRemoved":true})");
  }

  // Uses EXPECT because an ASSERT cannot return from a function with a result; a failure is
  // reported and a null value goes on to the caller.
  Value target() {
    auto current = wf::setup_target::home_setup_target();
    EXPECT_TRUE(current.has_value()) << current.error();
    return current ? wf::setup_target::serialize_setup_target(*current) : Value();
  }

  // Hands the call over without waiting. The Reply shares the sink, which keeps the promise alive
  // after this function has returned.
  std::future<wf::Result<Value>> start(Value args) {
    auto sink = std::make_shared<PromiseSink>();
    auto answer = sink->future();
    wf::PageCall call{"app_autostart_set", std::move(args), {}, "main", wf::Reply(sink)};
    wf::dispatch::handle_page_call(dispatcher, std::move(call));
    return answer;
  }

  // Without an expected target the current one is read just before the call, so the command finds
  // no change. Tests of a stale or unusual target pass their own.
  wf::Result<Value> set(bool enabled, bool lan_enabled, std::optional<Value> expected = {}) {
    return start(Value{{"enabled", enabled},
                       {"lanEnabled", lan_enabled},
                       {"expectedTarget", expected ? *expected : target()}})
        .get();
  }

  fs::path app_json() const { return home.home.personal_dir() / "config" / "app.json"; }

  // Comes first because the two tools below take their directory from its root.
  wf::test::DaemonHome home;
  wf::test::FakeSetupTool activate{home.home.root() / "tools", "Activate-Wendlefax.sh"};
  wf::test::FakeSetupTool deactivate{home.home.root() / "tools", "Deactivate-Wendlefax.sh"};
  wf::TaskRuntime runtime;
  wf::dispatch::RuntimeStarter starter{runtime};
  wf::dispatch::Dispatcher dispatcher{wf::shell::shell_commands(), starter};
};

TEST_F(AutostartTest, TheActivationToolSeesTheTargetsSettingsAndTheChoiceIsRecorded) {
  // A variable the command does not know: it must still reach the tool, which shows that the
  // settings are added to the inherited environment and do not replace it.
  home.home.set_env("WF_TEST_INHERITED", "kept");
  const Value expected = target();
  auto answer = set(true, true, expected);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(wf::json::compact(*answer),
            R"({"enabled":true,"lanEnabled":true,"receipt":{"status":"ok","trayAutostart":true}})");

  ASSERT_EQ(activate.runs(), 1);
  EXPECT_EQ(deactivate.runs(), 0);
  // The single entry is the tool's own path, so it ran without arguments and the settings came
  // through the environment.
  EXPECT_EQ(activate.args_seen(), (std::vector<std::string>{activate.path().string()}));
  EXPECT_EQ(activate.env_seen("ZELPH_CONTROL_PLANE_URL"), expected["hubUrl"].get<std::string>());
  EXPECT_EQ(activate.env_seen("ZELPH_TLS_CA_PATH"), expected["caPath"].get<std::string>());
  EXPECT_EQ(activate.env_seen("ZELPH_AGENT_STATE_PATH"), expected["statePath"].get<std::string>());
  EXPECT_EQ(activate.env_seen("ZELPH_AGENT_CONTROL_SOCKET_PATH"),
            expected["socketPath"].get<std::string>());
  EXPECT_EQ(activate.env_seen("ZELPH_LAN_ENABLED"), "1");
  // The program to start at login is the running executable, in this case the test binary.
  EXPECT_EQ(activate.env_seen("ZELPH_TRAY_AUTOSTART_EXECUTABLE"),
            fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(activate.env_seen("WF_TEST_INHERITED"), "kept");

  auto config = wf::json::parse(wf::test::read_file(app_json()));
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ((*config)["autostart"], true);
  EXPECT_EQ((*config)["lanEnabled"], true);
  // The join's keys are kept.
  EXPECT_EQ((*config)["joinedNodeId"], "node-1");
  // The flag is already down once the answer is in hand, so a page may start the next ceremony
  // straight away.
  EXPECT_FALSE(wf::POOL_CEREMONY_IN_FLIGHT.load());
}

TEST_F(AutostartTest, TheLanSwitchOffIsPassedAsZero) {
  auto answer = set(true, false);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Off is passed as a value of its own. A variable left out would read as nullopt here, as in the
  // next test.
  EXPECT_EQ(activate.env_seen("ZELPH_LAN_ENABLED"), "0");
  auto config = wf::json::parse(wf::test::read_file(app_json()));
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ((*config)["lanEnabled"], false);
}

TEST_F(AutostartTest, TheDeactivationToolGetsTheApplicationsEnvironmentUnchanged) {
  // Set before set() reads the target, so the expected target and the command see the same
  // environment.
  home.home.set_env("ZELPH_CONTROL_PLANE_URL", "https://inherited.test");
  auto answer = set(false, true);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->at("receipt")["trayAutostartRemoved"], true);
  ASSERT_EQ(deactivate.runs(), 1);
  EXPECT_EQ(activate.runs(), 0);
  EXPECT_EQ(deactivate.args_seen(), (std::vector<std::string>{deactivate.path().string()}));
  // Inherited values stay; the application sets none of its own.
  EXPECT_EQ(deactivate.env_seen("ZELPH_CONTROL_PLANE_URL"), "https://inherited.test");
  for (const char* name : {"ZELPH_TLS_CA_PATH", "ZELPH_AGENT_STATE_PATH", "ZELPH_LAN_ENABLED",
                           "ZELPH_TRAY_AUTOSTART_EXECUTABLE"}) {
    EXPECT_EQ(deactivate.env_seen(name), std::nullopt) << name;
  }
  auto config = wf::json::parse(wf::test::read_file(app_json()));
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ((*config)["autostart"], false);
}

TEST_F(AutostartTest, ReceiptsDecideWhetherTheConfigurationIsWritten) {
  // One output of the tool, with the answer it must give and whether app.json must change.
  struct Case {
    const char* name;
    std::string out;
    std::optional<std::string> refusal;  // the answer's error, or success
    std::optional<Value> receipt;        // the answer's receipt on success
    bool written;
  };
  // The whole output has to be one JSON value, with white space around it allowed. A bare 7 is
  // therefore a receipt, while a progress line before the object or a word after it leaves none.
  // Of the accepted receipts, the object whose status is dry-run leaves the file alone; the same
  // word under mode does not.
  const std::vector<Case> cases = {
      {"a dry run", "{\"status\": \"dry-run\"}\n", std::nullopt, Value{{"status", "dry-run"}},
       false},
      {"a number", "7", std::nullopt, Value(7), true},
      {"an array with white space around it", "\n  [1, \"two\"]  \n", std::nullopt,
       Value::array({1, "two"}), true},
      {"a dry-run word that is not a status", "{\"mode\":\"dry-run\"}", std::nullopt,
       Value{{"mode", "dry-run"}}, true},
      {"nothing", "", std::string(wf::shell::no_receipt), std::nullopt, false},
      {"a progress line before the receipt", "installing the unit\n{\"status\":\"ok\"}\n",
       std::string(wf::shell::no_receipt), std::nullopt, false},
      {"text after the receipt", "{\"status\":\"ok\"} done\n",
       std::string(wf::shell::no_receipt), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh file. After the number case autostart is already true, so the
    // array case would write the same choice again and the comparison of before and after could
    // not show it.
    fs::remove(app_json());
    home.configure("node-1");
    const std::string before = wf::test::read_file(app_json());
    activate.prints(c.out);
    auto answer = set(true, true);
    if (c.refusal) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), *c.refusal);
    } else {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(answer->at("receipt"), *c.receipt);
    }
    const std::string after = wf::test::read_file(app_json());
    if (c.written) {
      EXPECT_NE(after, before);
      EXPECT_EQ(wf::json::parse(after).value()["autostart"], true);
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

// The tool's work stands whether or not the choice can be recorded: the answer is the success
// answer, and the failed write is logged, not dropped.
TEST_F(AutostartTest, AConfigurationThatCannotBeWrittenIsLoggedAndTheAnswerStands) {
  const std::string before = wf::test::read_file(app_json());
  // A directory where the write stages its file: the write fails, the file stays as it was.
  const fs::path staging = app_json().parent_path() / "app.json.next";
  // The directory has an entry inside, so neither opening it as a file nor a plain remove can
  // clear the way for the write.
  fs::create_directories(staging / "blocked");
  // Capture starts after the setup, so the one message expected below comes from the command.
  wf::test::CapturedLog log;
  auto answer = set(true, true);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(wf::json::compact(*answer),
            R"({"enabled":true,"lanEnabled":true,"receipt":{"status":"ok","trayAutostart":true}})");
  EXPECT_EQ(activate.runs(), 1);
  EXPECT_EQ(wf::test::read_file(app_json()), before);
  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("autostart: the choice was not recorded: ")) << messages[0];
}

TEST_F(AutostartTest, AToolThatRefusesIsQuotedAndItsOutputIsNotRead) {
  const std::string before = wf::test::read_file(app_json());
  // Status 2 makes this a refusal although the fixture gave the tool a good receipt to print.
  activate.exits(2, "cannot write the user unit\n");
  auto on = set(true, true);
  ASSERT_FALSE(on.has_value());
  // The error output is bounded but not trimmed.
  EXPECT_EQ(on.error(), "the activation tool refused: cannot write the user unit\n");

  // With nothing on the error output the answer ends after the colon and its space.
  deactivate.exits(3, "");
  auto off = set(false, true);
  ASSERT_FALSE(off.has_value());
  EXPECT_EQ(off.error(), "the deactivation tool refused: ");

  // A tool ended by a signal refused too.
  deactivate.exits(0);
  // The exit status is back at 0, so the refusal can come only from the signal: $$ is the script's
  // own shell, which kills itself.
  deactivate.also_runs("kill -KILL $$\n");
  auto killed = set(false, true);
  ASSERT_FALSE(killed.has_value());
  EXPECT_EQ(killed.error(), "the deactivation tool refused: ");

  // None of the three refusals, on or off, touched the file.
  EXPECT_EQ(wf::test::read_file(app_json()), before);
  EXPECT_FALSE(wf::POOL_CEREMONY_IN_FLIGHT.load());
}

TEST_F(AutostartTest, ATargetThatChangesDuringTheRunRefusesAfterTheTool) {
  const std::string before = wf::test::read_file(app_json());
  // The tool rewrites the agent's identity state, so its fingerprint changes.
  activate.also_runs("printf '{\"nodeId\":\"another\"}' > " +
                     wf::test::shell_quote(home.identity_path().string()) + "\n");
  // The expected target is read before the run and passes the first comparison; the tool then
  // replaces the identity file and the second comparison fails. The tool itself succeeded, yet the
  // choice is not recorded.
  auto answer = set(true, true);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), changed);
  EXPECT_EQ(activate.runs(), 1);
  EXPECT_EQ(wf::test::read_file(app_json()), before);

  // Even a tool that failed is answered with the changed target first.
  activate.exits(2, "it broke\n");
  // The node id differs from the one written above. With the same text the file would not change
  // during this run, and the tool's own refusal would be answered.
  activate.also_runs("printf '{\"nodeId\":\"third\"}' > " +
                     wf::test::shell_quote(home.identity_path().string()) + "\n");
  auto failed = set(true, true);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), changed);
}

TEST_F(AutostartTest, AStaleTargetIsRefusedBeforeAnyToolRuns) {
  Value stale = target();
  // Only the fingerprint is altered. One field that differs is enough to refuse, even when the
  // other fields match.
  stale["stateFingerprint"] = std::string(64, '0');
  auto answer = set(true, true, stale);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), changed);

  // A target the machine cannot build at all answers the setup target's own words.
  const Value current = target();
  // The target was taken while the file was still there, because target() would itself fail from
  // here on.
  fs::remove(home.identity_path());
  auto unreadable = set(true, true, current);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), "Identity state unavailable");

  // Covers both refusals above: a target that differs and one that cannot be built.
  EXPECT_EQ(activate.runs(), 0);
  EXPECT_FALSE(wf::POOL_CEREMONY_IN_FLIGHT.load());
}

TEST_F(AutostartTest, ARunningCeremonyIsBusyAndNoToolRuns) {
  {
    // The test takes the ceremony itself and holds it to the end of the inner block.
    auto ceremony = wf::PoolCeremony::begin();
    ASSERT_TRUE(ceremony.has_value()) << ceremony.error();
    auto answer = set(true, true);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), wf::pool_ceremony_busy);
    EXPECT_EQ(activate.runs(), 0);
    // The refused command must not lower a flag it did not raise, or a third caller could slip in
    // beside the ceremony still running.
    EXPECT_TRUE(wf::POOL_CEREMONY_IN_FLIGHT.load());
  }
  EXPECT_FALSE(wf::POOL_CEREMONY_IN_FLIGHT.load());
  auto answer = set(true, true);
  ASSERT_TRUE(answer.has_value()) << answer.error();
}

TEST_F(AutostartTest, TheCeremonyIsHeldWhileTheToolRuns) {
  const fs::path started = home.home.root() / "tool-started";
  const fs::path release = home.home.root() / "tool-release";
  // The script creates one file when it starts and then waits for the other. The test can
  // therefore look while the tool is certain to be running, without relying on timing.
  activate.also_runs(": > " + wf::test::shell_quote(started.string()) + "\nwhile [ ! -e " +
                     wf::test::shell_quote(release.string()) + " ]; do sleep 0.02; done\n");
  // Uses start(), since set() would wait for an answer that cannot come before the release file is
  // written below.
  auto first = start(Value{{"enabled", true}, {"lanEnabled", true}, {"expectedTarget", target()}});
  while (!fs::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(wf::POOL_CEREMONY_IN_FLIGHT.load());

  // A second call meanwhile is one busy refusal.
  auto second = set(false, true);
  // This call would use the other tool, and is refused all the same: on and off share one
  // ceremony.
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), wf::pool_ceremony_busy);
  EXPECT_EQ(deactivate.runs(), 0);

  // Ends the script's loop, after which the first call can answer.
  wf::test::write_file(release, "");
  auto answer = first.get();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_FALSE(wf::POOL_CEREMONY_IN_FLIGHT.load());
}

TEST_F(AutostartTest, ArgumentsAreReadBeforeAnythingHappens) {
  auto missing = start(Value{{"enabled", true}, {"expectedTarget", target()}}).get();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "invalid args `lanEnabled` for command `app_autostart_set`: command "
            "app_autostart_set missing required key lanEnabled");

  Value extra = target();
  extra["extra"] = "x";
  auto foreign = start(Value{{"enabled", true}, {"lanEnabled", true}, {"expectedTarget", extra}})
                     .get();
  ASSERT_FALSE(foreign.has_value());
  // Compares only the beginning, up to the name of the foreign field, and leaves the rest of the
  // message open.
  EXPECT_TRUE(foreign.error().starts_with(
      "invalid args `expectedTarget` for command `app_autostart_set`: unknown field `extra`"))
      << foreign.error();

  // The array form of the target, in field order, is accepted.
  const Value object = target();
  Value array = Value::array();
  // In the array form the position alone says which field a value belongs to, so this order is
  // part of what the command accepts.
  for (const char* key : {"nodeId", "poolId", "hubUrl", "socketPath", "statePath",
                          "stateFingerprint", "caPath", "activateTool", "deactivateTool"}) {
    array.push_back(object[key]);
  }
  // The two calls with bad arguments ran no tool, so the single run counted below belongs to the
  // array form.
  EXPECT_EQ(activate.runs(), 0);
  auto answer = set(true, true, array);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(activate.runs(), 1);

  const auto* entry = dispatcher.find("app_autostart_set");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, wf::CommandKind::async);
}

}  // namespace
