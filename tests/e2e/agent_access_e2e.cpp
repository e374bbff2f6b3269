// The agent access configuration of Depth › Consent rails in the real wendlefax program, on a
// display of the test's own, against the stand-in pool: the Agent access switch turned on
// reaches the daemon as a policy write, and the command line and the JSON configuration that
// point a local agent client at the agent executable are then read through the accessibility
// bus, in the day and the night look. Screenshots go to $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e_run.hpp"

namespace {

namespace fs = std::filesystem;
using wf::test::eventually;

// The executable the application names (the environment is its first source).
constexpr const char* agent_executable = "/opt/wendlefax/bin/wendlefax-agent";

class AgentAccessEndToEnd : public wf::test::PoolRun {
 protected:
  AgentAccessEndToEnd() : PoolRun({.agent_executable = agent_executable}) {}

  // Turns Agent access on from Depth › Consent rails and reads the configuration it shows.
  void turn_on_and_read(wf::test::Look look) {
    auto app = start_app("page call control_status", {.look = look, .ready_times = 2});
    wf::test::PageKeys keys(*input, *window, area);
    ASSERT_TRUE(keys.open_depth()) << everything_named();
    ASSERT_TRUE(holds("Consent rails")) << everything_named();
    // Off as the stand-in starts: nothing of the configuration stands on the page.
    EXPECT_FALSE(page_holds_words("claude mcp add")) << everything_named();
    ASSERT_TRUE(keys.focus("Agent access", "toggle button")) << everything_named();
    input->key("space");
    ASSERT_TRUE(app->wait_for_output("page call control_policy_write")) << app->output();
    ASSERT_TRUE(eventually([&] {
      return wf::test::read_file(request_log()).find("\"agentAccess\":true") != std::string::npos;
    })) << wf::test::read_file(request_log());

    const std::string command_line =
        std::string("claude mcp add wendlefax -- ") + agent_executable + " mcp";
    ASSERT_TRUE(holds(command_line)) << everything_named();
    EXPECT_TRUE(holds("\"mcpServers\": {")) << everything_named();
    EXPECT_TRUE(holds(std::string("\"command\": \"") + agent_executable + "\""))
        << everything_named();
    EXPECT_TRUE(holds("JSON configuration")) << everything_named();
    keep("agent-access-config" + wf::test::look_suffix(look) + ".png");
    EXPECT_EQ(app->terminate(), 0);
  }
};

TEST_F(AgentAccessEndToEnd, TheConfigurationShowsWhenTheSwitchIsTurnedOnInTheDayLook) {
  turn_on_and_read(wf::test::Look::day);
}

TEST_F(AgentAccessEndToEnd, TheConfigurationShowsWhenTheSwitchIsTurnedOnInTheNightLook) {
  turn_on_and_read(wf::test::Look::night);
}

}  // namespace
