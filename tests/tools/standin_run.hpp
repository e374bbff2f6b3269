#pragma once
// What the stand-in pool suites share: one page command through the application's own gate and
// dispatcher (wendlefax-invoke) read back as JSON, and the stand-in pool as scripts/try runs it,
// seeded and listening on a control socket inside the test's temporary home.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "support/invoke_tool.hpp"
#include "support/program_run.hpp"
#include "support/temp_home.hpp"

namespace wf::test {

// One page command through the application's gate and dispatcher; its answer, or the error
// text as {"error": text}. A run that does not print one JSON line fails the test.
inline json::Value invoke(const std::string& command,
                          const json::Value& args = json::Value::object()) {
  auto run = run_invoke({command, json::compact(args)});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines.size(), 1u) << run.err;
  if (run.lines.empty()) return nullptr;
  auto parsed = json::parse(run.lines.front());
  EXPECT_TRUE(parsed) << run.lines.front();
  return parsed ? *parsed : json::Value(nullptr);
}

// The stand-in pool started seeded, its control socket named to the application through
// ZELPH_AGENT_CONTROL_SOCKET_PATH and its log beside it in the home. A suite that prepares more
// of the home first overrides SetUp and calls start_pool() at its end.
class StandinPoolFixture : public ::testing::Test {
 protected:
  void SetUp() override { start_pool(); }

  void start_pool() {
    home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", socket.string());
    pool.emplace(standin, std::vector<std::string>{"--socket", socket.string(), "--seed", "--log",
                                                   log.string()});
    ASSERT_TRUE(pool->wait_for_output("ready")) << pool->error_output();
  }

  TempHome home;
  std::filesystem::path standin = build_dir() / "wendlefax-standin-pool";
  std::filesystem::path socket = home.runtime_dir() / "standin" / "control.sock";
  std::filesystem::path log = home.root() / "standin.log";
  std::optional<ProgramRun> pool;
};

}  // namespace wf::test
