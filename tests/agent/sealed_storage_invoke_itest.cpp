// Sealed storage commands as the page reaches them: through the application's gate and
// dispatcher in the wendlefax-invoke program, against the fake agent daemon and the fake
// agent executable of this test.

#include <gtest/gtest.h>

#include <string>

#include "support/daemon_kit.hpp"
#include "support/fake_agent_executable.hpp"
#include "support/invoke_tool.hpp"

namespace {

using wf::json::Value;
using wf::test::AgentAnswer;

// A fatal assertion cannot be used in a function that returns a value, so a bad line is recorded
// as a failure with its text and a null value is returned.
Value line_value(const std::string& line) {
  auto parsed = wf::json::parse(line);
  EXPECT_TRUE(parsed) << line;
  return parsed ? *parsed : Value();
}

TEST(SealedStorageThroughTheDispatcher, CommandsAnswerThroughTheGate) {
  wf::test::DaemonHome home;
  wf::test::FakeAgentExecutable fake(home.home.root() / "fake-agent");
  home.home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", fake.path().string());
  // Cleared so that the "User" checked below has to come from the program and not from the
  // environment the test was started in.
  home.home.unset_env("ZELPH_MACOS_KEYCHAIN_DOMAIN");
  fake.answer(0, R"({"custody":"local","status":"ok"})");
  home.agent.on("seal-put", AgentAnswer::ok({{"queued", true}}));

  // One request stands on each line, and the answers are read back by position. The last one
  // passes a valid "enabled", but marks its arguments as a bytes payload, so the key is refused
  // all the same.
  const std::string script =
      R"({"id":1,"command":"control_seal_put",)"
      R"("args":{"fileName":"notes.txt","bytesBase64":"aGVsbG8="}})"
      "\n"
      R"({"id":2,"command":"control_seal_get","args":{"fileId":"not-an-id"}})"
      "\n"
      R"({"id":3,"command":"seal_keyring_recover",)"
      R"("args":{"codes":["QX7-secret-one","QX7-secret-two"]}})"
      "\n"
      R"({"id":4,"command":"control_sealed_webdav_enable","args":{"enabled":true},"bytes":true})"
      "\n";
  auto run = wf::test::run_invoke({"--script", "-"}, script);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 4u) << run.err;

  Value put = line_value(run.lines[0]);
  ASSERT_TRUE(put.contains("ok")) << run.lines[0];
  EXPECT_EQ(put["ok"]["sizeBytes"], 5);
  // The staged file holds the decoded bytes, five of them, not the base64 text.
  EXPECT_EQ(wf::test::read_file(put["ok"]["stagedPath"].get<std::string>()), "hello");
  ASSERT_EQ(home.agent.requests("seal-put").size(), 1u);

  EXPECT_EQ(line_value(run.lines[1])["error"], "the identifier is not a uuid");

  Value recovered = line_value(run.lines[2]);
  EXPECT_EQ(recovered["ok"], (Value{{"custody", "local"}, {"status", "ok"}})) << run.lines[2];
  // The codes reach the executable as input, one per line with a newline after the last; the
  // checks below keep them out of the log and the environment.
  EXPECT_EQ(fake.input(), "QX7-secret-one\nQX7-secret-two\n");
  EXPECT_EQ(fake.env()["ZELPH_MACOS_KEYCHAIN_DOMAIN"], "User");
  EXPECT_EQ(run.err.find("QX7-secret"), std::string::npos) << "a code reached the tool's log";
  EXPECT_EQ(fake.raw_env().find("QX7-secret"), std::string::npos);

  EXPECT_EQ(line_value(run.lines[3])["error"],
            "invalid args `enabled` for command `control_sealed_webdav_enable`: command "
            "control_sealed_webdav_enable expected a value for key enabled but the IPC call "
            "used a bytes payload");
  // The argument error is raised before the daemon is contacted.
  EXPECT_TRUE(home.agent.requests("sealed-webdav-enable").empty());
}

}  // namespace
