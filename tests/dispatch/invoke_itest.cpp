// The gate, the dispatcher and the task runtime as the real wendlefax-invoke program runs
// them: refusal texts, argument refusals, many asynchronous calls at once, and a body that
// never returns.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/json_text.hpp"
#include "support/invoke_tool.hpp"
#include "support/temp_home.hpp"

namespace {

using wf::test::InvokeProcess;
using wf::test::run_invoke;

std::string error_line(const std::string& text) {
  return "{\"error\":" + wf::json::compact(wf::json::Value(text)) + "}";
}

class InvokeTest : public ::testing::Test {
 protected:
  wf::test::TempHome home;
};

TEST_F(InvokeTest, UnknownNamesAreAnsweredWithExactlyTheNameGiven) {
  const std::string names[] = {
      "App_Context",
      "app_context ",
      "app_identity\t",
      "abcdefg",                            // 7 bytes
      "control_account_recovery_code_xyz",  // 33 bytes
      "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",
      "hub_credits_",
  };
  for (const auto& name : names) {
    auto run = run_invoke({"--", name});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 1u) << name;
    EXPECT_EQ(run.lines[0], error_line("Command " + name + " not found"));
  }
}

TEST_F(InvokeTest, CallsFromAnyLabelButMainAreRefused) {
  for (const char* label : {"Main", "main ", "", "vistrel", "vistrel-main"}) {
    for (const char* name : {"app_context", "no_such_command_here", "test_sync_echo"}) {
      auto run = run_invoke({"--test-table", "--label", label, name, R"({"value":1})"});
      EXPECT_EQ(run.status, 0);
      ASSERT_EQ(run.lines.size(), 1u) << label << " " << name;
      EXPECT_EQ(run.lines[0], error_line("vistrel_ipc_disabled")) << label << " " << name;
    }
  }
}

TEST_F(InvokeTest, ArgumentRefusalsNameTheKeyAndTheCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{"test_sync_echo", "{}"},
       "invalid args `value` for command `test_sync_echo`: command test_sync_echo missing "
       "required key value"},
      {{"test_sleep_echo", R"({"ms":0})"},
       "invalid args `value` for command `test_sleep_echo`: command test_sleep_echo missing "
       "required key value"},
      {{"test_sync_echo", "--bytes", R"({"value":1})"},
       "invalid args `value` for command `test_sync_echo`: command test_sync_echo expected a "
       "value for key value but the IPC call used a bytes payload"},
      {{"test_sleep_echo", "--bytes", "raw"},
       "invalid args `value` for command `test_sleep_echo`: command test_sleep_echo expected a "
       "value for key value but the IPC call used a bytes payload"},
      {{"test_sleep_echo", R"({"value":1,"ms":"soon"})"},
       "invalid args `ms` for command `test_sleep_echo`: invalid type: string \"soon\", "
       "expected u64"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--test-table"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = run_invoke(args);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 1u) << c.args[0];
    EXPECT_EQ(run.lines[0], error_line(c.answer));
  }
}

TEST_F(InvokeTest, UsageErrorsExitWithTwoAndAnswerNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--label"},
      {"app_context", "{not json"},
      {"app_context", "{}", "--args-file", "/nonexistent/args.json"},
      {"--args-file", "/nonexistent/args.json", "app_context"},
      {"--no-such-option", "app_context"},
      {"app_context", "{}", "extra"},
      {"--script", "/nonexistent/script"},
  };
  for (const auto& args : cases) {
    auto run = run_invoke(args);
    EXPECT_EQ(run.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_TRUE(run.lines.empty());
  }
  // A script line that is not a call stops the script with status 2, after the calls before
  // it were answered.
  auto run = run_invoke({"--test-table", "--script", "-"},
                        "{\"command\":\"test_sync_echo\",\"args\":{\"value\":1}}\n{\"args\":{}}\n"
                        "{\"command\":\"test_sync_echo\",\"args\":{\"value\":2}}\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.lines, std::vector<std::string>{"{\"ok\":1}"});
}

TEST_F(InvokeTest, ArgumentsComeFromAFileOrAsBytes) {
  const auto file = home.root() / "args.json";
  wf::test::write_file(file, R"({"value":{"b":[1,2],"a":"x"}})");
  auto run = run_invoke({"--test-table", "test_sync_echo", "--args-file", file.string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, std::vector<std::string>{R"({"ok":{"a":"x","b":[1,2]}})"});
}

TEST_F(InvokeTest, ScriptAnswersCarryTheirIdsAndWaitingCallsKeepTheirOrder) {
  auto run = run_invoke({"--test-table", "--script", "-"},
                        R"({"command":"test_sleep_echo","args":{"value":"first","ms":50},"id":"a"}
{"command":"test_sync_echo","args":{"value":"second"},"id":7}
{"command":"app_context","label":"other","id":[1]}
{"command":"test_sync_echo","bytes":true,"args":{"value":1},"id":"b"}
{"command":"Test_sync_echo"}
)");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{
                R"({"id":"a","ok":"first"})",
                R"({"id":7,"ok":"second"})",
                R"({"id":[1],"error":"vistrel_ipc_disabled"})",
                R"({"id":"b","error":"invalid args `value` for command `test_sync_echo`: )"
                R"(command test_sync_echo expected a value for key value but the IPC call )"
                R"(used a bytes payload"})",
                R"({"error":"Command Test_sync_echo not found"})",
            }));
}

TEST_F(InvokeTest, AThousandAsynchronousCallsAreEachAnsweredOnce) {
  const int calls = 1000;
  std::string script;
  for (int i = 0; i < calls; ++i) {
    // Every other call waits a little on the blocking pool, so that answers overlap.
    script += R"({"command":"test_sleep_echo","nowait":true,"id":)" + std::to_string(i) +
              R"(,"args":{"value":)" + std::to_string(i * 3) + R"(,"ms":)" +
              std::to_string(i % 2 * 5) + "}}\n";
  }
  const auto file = home.root() / "many.script";
  wf::test::write_file(file, script);
  auto run = run_invoke({"--test-table", "--script", file.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), static_cast<std::size_t>(calls));
  std::map<long, int> seen;
  for (const auto& line : run.lines) {
    auto answer = wf::json::parse(line);
    ASSERT_TRUE(answer.has_value()) << line;
    ASSERT_TRUE(answer->contains("ok")) << line;
    long id = (*answer)["id"].get<long>();
    EXPECT_EQ((*answer)["ok"].get<long>(), id * 3) << line;
    ++seen[id];
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(calls));
  for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << id;
}

TEST_F(InvokeTest, BodiesBlockedForeverDoNotStopOtherCalls) {
  // More stuck bodies than this machine has cores: a fixed set of workers, or a fixed
  // blocking pool, would have none left for the calls that follow.
  const unsigned stuck = std::max(64u, 4 * std::thread::hardware_concurrency());
  InvokeProcess process({"--test-table", "--script", "-"});
  for (unsigned i = 0; i < stuck; ++i) {
    process.send(R"({"command":"test_block_forever","nowait":true,"id":"stuck"})");
  }
  process.send(R"({"command":"test_sleep_echo","args":{"value":"async","ms":10},"id":1})");
  process.send(R"({"command":"test_sync_echo","args":{"value":"sync"},"id":2})");
  process.send(R"({"command":"test_blocking_throw","id":3})");
  EXPECT_EQ(process.next_line(), R"({"id":1,"ok":"async"})");
  EXPECT_EQ(process.next_line(), R"({"id":2,"ok":"sync"})");
  EXPECT_EQ(process.next_line(),
            R"({"id":3,"error":"test_blocking_throw_failed: the test worker gave up"})");
  process.kill();
  process.wait();
}

}  // namespace
