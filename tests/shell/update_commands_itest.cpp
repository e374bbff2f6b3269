// The update commands through the dispatcher against a fake daemon: each sends its one bare
// verb and hands the daemon's answer, or the failure to reach it, to the page unchanged.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/commands.hpp"
#include "support/daemon_kit.hpp"
#include "support/reply_sinks.hpp"

namespace {

using wf::json::Value;

// Members are built in the order declared and destroyed in reverse, and the order matters: starter
// is built from runtime and dispatcher from starter, so each must come after what it uses.
// GoogleTest makes a new fixture for each test, so stopping the agent in one does not affect
// another.
class UpdateCommandsTest : public ::testing::Test {
 protected:
  // Turns the reply-style call into a plain return value: the sink receives the reply and its
  // future hands it back.
  wf::Result<Value> call(const std::string& name, Value args = Value::object()) {
    auto sink = std::make_shared<wf::test::FutureAnswer>();
    auto answer = sink->future();
    wf::PageCall page_call{name, std::move(args), {}, "main", wf::Reply(sink)};
    wf::dispatch::handle_page_call(dispatcher, std::move(page_call));
    // Blocks until a reply arrives, so a command that never replied would hang the test instead of
    // failing it.
    return answer.get();
  }

  wf::test::DaemonHome home;
  wf::TaskRuntime runtime;
  wf::dispatch::RuntimeStarter starter{runtime};
  wf::dispatch::Dispatcher dispatcher{wf::shell::shell_commands(), starter};
};

struct VerbCase {
  const char* command;
  const char* verb;
};

// Each verb is the command name without "control_" and with dashes for underscores.
// control_app_update_install is not listed because it never reaches the daemon.
const std::vector<VerbCase> verb_cases = {
    {"control_update_check", "update-check"},
    {"control_update_stage", "update-stage"},
    {"control_update_apply", "update-apply"},
    {"control_update_restart", "update-restart"},
    {"control_update_rollback", "update-rollback"},
    {"control_package_update_stage", "package-update-stage"},
};

TEST_F(UpdateCommandsTest, EachSendsItsBareVerbAndAnswersTheDaemonUnchanged) {
  for (const auto& c : verb_cases) {
    SCOPED_TRACE(c.command);
    const auto* entry = dispatcher.find(c.command);
    // Fatal, because entry is dereferenced on the next line.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, wf::CommandKind::sync);

    // The agent is shared by all passes of the loop. Without this, the count of one below would
    // fail from the second verb on.
    home.agent.clear_requests();
    // The nested object, the fraction and the verb's own name make a dropped, rounded or mixed-up
    // answer show in the comparison.
    const Value queued{{"status", "ok"}, {"alreadyPending", true}, {"verbSeen", c.verb},
                       {"nested", {{"n", 1.5}}}};
    home.agent.on(c.verb, queued);
    auto answer = call(c.command);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, queued);

    auto requests = home.agent.requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0].parsed.has_value());
    // Comparing the whole object means an extra key in the request fails too.
    EXPECT_EQ(*requests[0].parsed,
              (Value{{"schemaVersion", "zelph.agent-control/1"}, {"verb", c.verb}}));

    // A refusal of the daemon is an ordinary answer.
    const Value refusal{{"status", "refused"}, {"code", "update_lane_unix_only"}};
    home.agent.on(c.verb, refusal);
    auto refused = call(c.command);
    ASSERT_TRUE(refused.has_value()) << refused.error();
    EXPECT_EQ(*refused, refusal);

    // A line that cannot be parsed becomes a failure with a fixed text; the line itself is not
    // passed to the page.
    home.agent.on(c.verb, wf::test::AgentAnswer::line("not json"));
    auto garbled = call(c.command);
    ASSERT_FALSE(garbled.has_value());
    EXPECT_EQ(garbled.error(), "control response was not JSON");
  }
}

TEST_F(UpdateCommandsTest, WithTheDaemonStoppedEveryVerbRejectsWithTheSocketsWords) {
  home.agent.stop();
  for (const auto& c : verb_cases) {
    SCOPED_TRACE(c.command);
    auto answer = call(c.command);
    ASSERT_FALSE(answer.has_value());
    // Only the prefix is checked, because the words after the colon give the particular cause.
    EXPECT_TRUE(answer.error().starts_with("the daemon control socket is unreachable: "))
        << answer.error();
  }
}

TEST_F(UpdateCommandsTest, TheAppPackageInstallAlwaysRefusesAndTouchesNothing) {
  const auto* entry = dispatcher.find("control_app_update_install");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, wf::CommandKind::sync);

  // Both arguments are well formed, so this refusal comes from the command and not from the
  // argument checks.
  auto answer = call("control_app_update_install",
                     Value{{"path", "/tmp/Wendlefax.pkg"}, {"sha256", std::string(64, 'a')}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "app_update_install_unsupported_platform");
  EXPECT_EQ(home.agent.connections(), 0u);

  // Arguments are checked before the refusal, so a missing path is reported instead of the
  // unsupported platform.
  auto missing = call("control_app_update_install", Value{{"sha256", "x"}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "invalid args `path` for command `control_app_update_install`: command "
            "control_app_update_install missing required key path");

  auto mistyped = call("control_app_update_install", Value{{"path", "/p"}, {"sha256", 5}});
  ASSERT_FALSE(mistyped.has_value());
  EXPECT_TRUE(mistyped.error().starts_with(
      "invalid args `sha256` for command `control_app_update_install`: invalid type"))
      << mistyped.error();
}

}  // namespace
