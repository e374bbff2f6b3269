// The six synchronous commands the dispatcher answers itself: the account link code with its
// page address check and the opener, the two update verbs, the two bandwidth tests and
// submit_run, against a fake daemon, fake openers and a fake node tool.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "core/io_error.hpp"
#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/commands.hpp"
#include "shell/inline_asks.hpp"
#include "support/daemon_kit.hpp"
#include "support/reply_sinks.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::AgentAnswer;

TEST(PageUrl, WhatMayBeHandedToTheBrowser) {
  struct Case {
    std::string url;
    bool openable;
  };
  const std::string long_https = "https://a.example/" + std::string(2048 - 18, 'p');
  const std::vector<Case> cases = {
      {"https://account.wendlefax.example/link?code=ABC#top", true},
      {"https://example.com", true},
      {"https://example.com:8443/x", true},
      {"https://[::1]:8443/x", true},
      {"http://localhost:8080/account", true},
      {"http://localhost:8080", true},
      {"http://localhost:8080?x=1", true},
      {"http://127.0.0.1:1/", true},
      {"http://localhost:65535/#@evil.example", true},
      {long_https, true},
      {long_https + "p", false},
      // Plain http elsewhere, or to this machine without a port.
      {"http://localhost/account", false},
      {"http://localhost:/account", false},
      {"http://127.0.0.1/", false},
      {"http://example.com:80/", false},
      {"http://[::1]:8080/", false},
      {"http://LOCALHOST:8080/", false},
      {"http://localhost.evil.example:80/", false},
      {"http://127.0.0.1.evil.example:80/", false},
      {"http://localhost:99999/", false},
      {"http://localhost:80a/", false},
      // The user-information trick: the host is what follows the @.
      {"http://localhost:@evil.example/", false},
      {"http://localhost:80@evil.example/", false},
      {"http://127.0.0.1:8080@evil.example:80/", false},
      {"https://user:pass@example.com/", false},
      {"http://localhost:8080\\@evil.example/", false},
      // Other schemes and broken addresses.
      {"HTTPS://example.com/", false},
      {"ftp://example.com/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:example.com", false},
      {"https://", false},
      {"https://:443/", false},
      {"https://[::1/", false},
      {"", false},
      // White space and control characters anywhere.
      {"https://a.example/ x", false},
      {"https://a.example/\tx", false},
      {"https://a.example/\xC2\xA0", false},
      {"https://a.example/\xE2\x80\xA8", false},
      {"https://a.example/\xE3\x80\x80", false},
      {"https://a.example/\xC2\x85", false},
      {"https://a.example/\x7F", false},
      {"https://a.example/\x01", false},
      {"https://a.example/\xFF", false},
      {"https://a.example/caf\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wf::shell::page_url_openable(c.url), c.openable) << c.url;
  }
}

class InlineCommands : public ::testing::Test {
 protected:
  InlineCommands() {
    for (const char* name : {"ZELPH_TRAY_NODE_EXECUTABLE", "ZELPH_TRAY_CONSUME_ENTRY"}) {
      daemon.home.unset_env(name);
    }
  }

  wf::Result<Value> call(const std::string& name, Value args = Value::object()) {
    const auto* entry = dispatcher.find(name);
    EXPECT_NE(entry, nullptr) << name;
    if (entry != nullptr) {
      // The link code waits on the desktop's opener and the run on a child program: tasks.
      const bool task = name == "control_account_link_code" || name == "submit_run";
      EXPECT_EQ(entry->kind, task ? wf::CommandKind::async : wf::CommandKind::sync) << name;
    }
    auto sink = std::make_shared<wf::test::FutureAnswer>();
    auto answer = sink->future();
    wf::PageCall page_call{name, std::move(args), {}, "main", wf::Reply(sink)};
    wf::dispatch::handle_page_call(dispatcher, std::move(page_call));
    return answer.get();
  }

  // An opener that records its arguments and exits with the status.
  wf::shell::OpenerCommand recording_opener(int status) const {
    return {daemon.home
                .write_script("opener", "printf '%s\\n' \"$@\" >> '" + opened.string() +
                                            "'\nexit " + std::to_string(status) + "\n")
                .string(),
            {"--from-test"}};
  }

  wf::test::DaemonHome daemon;
  fs::path opened = daemon.home.root() / "opened";
  wf::TaskRuntime runtime;
  wf::dispatch::RuntimeStarter starter{runtime};
  wf::dispatch::Dispatcher dispatcher{wf::shell::shell_commands(), starter};
};

TEST_F(InlineCommands, AccountLinkCodeOpensAnAcceptedPage) {
  const Value answer{{"status", "ok"},
                     {"pageUrl", "http://localhost:7650/account/link"},
                     {"expiresAt", "2026-12-01T10:00:00Z"}};
  daemon.agent.on("account-link-code", answer);
  auto linked = wf::shell::account_link_code(recording_opener(0));
  ASSERT_TRUE(linked.has_value()) << linked.error();
  Value expected = answer;
  expected["opened"] = true;
  EXPECT_EQ(*linked, expected);
  EXPECT_EQ(wf::test::read_file(opened), "--from-test\nhttp://localhost:7650/account/link\n");
  auto requests = daemon.agent.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(*requests[0].parsed,
            (Value{{"schemaVersion", "zelph.agent-control/1"}, {"verb", "account-link-code"}}));

  // An opener that does not take the link leaves `opened` false.
  auto declined = wf::shell::account_link_code(recording_opener(1));
  ASSERT_TRUE(declined.has_value()) << declined.error();
  EXPECT_EQ((*declined)["opened"], false);
}

TEST_F(InlineCommands, AccountLinkCodeNeverOpensWhatFailsTheCheck) {
  struct Case {
    Value answer;
    Value expected;
  };
  const std::vector<Case> cases = {
      // The trick a prefix test lets through; the daemon's own `opened` is replaced.
      {Value{{"status", "ok"}, {"pageUrl", "http://localhost:@evil.example/"}, {"opened", true}},
       Value{{"status", "ok"}, {"pageUrl", "http://localhost:@evil.example/"}, {"opened", false}}},
      {Value{{"status", "ok"}, {"pageUrl", "http://localhost/account"}},
       Value{{"status", "ok"}, {"pageUrl", "http://localhost/account"}, {"opened", false}}},
      {Value{{"status", "ok"}, {"pageUrl", 7}},
       Value{{"status", "ok"}, {"pageUrl", 7}, {"opened", false}}},
      // A refusal is an answer, not an error.
      {Value{{"status", "refused"}, {"code", "account_unlinked"}},
       Value{{"status", "refused"}, {"code", "account_unlinked"}, {"opened", false}}},
      // An answer that is not an object is left as it is.
      {Value::array({"https://example.com/"}), Value::array({"https://example.com/"})},
  };
  for (const auto& c : cases) {
    daemon.agent.on("account-link-code", c.answer);
    auto linked = wf::shell::account_link_code(recording_opener(0));
    ASSERT_TRUE(linked.has_value()) << linked.error();
    EXPECT_EQ(*linked, c.expected);
  }
  EXPECT_FALSE(fs::exists(opened));

  // Through the dispatcher, with the system's opener, nothing openable means nothing is run.
  daemon.agent.on("account-link-code", Value{{"status", "refused"}, {"code", "x"}});
  auto answered = call("control_account_link_code");
  ASSERT_TRUE(answered.has_value()) << answered.error();
  EXPECT_EQ(*answered, (Value{{"code", "x"}, {"opened", false}, {"status", "refused"}}));

  daemon.agent.stop();
  auto unreachable = call("control_account_link_code");
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_EQ(unreachable.error(),
            "the daemon control socket is unreachable: " + wf::io_error_text(ENOENT));
}

TEST_F(InlineCommands, UpdateVerbsPassTheDaemonsAnswerOn) {
  for (const auto& [command, verb] : std::vector<std::pair<std::string, std::string>>{
           {"control_app_update_stage", "app-update-stage"},
           {"control_package_update_check", "package-update-check"}}) {
    daemon.agent.clear_requests();
    const Value refusal{{"status", "refused"}, {"code", "nothing_new"}, {"verb", verb}};
    daemon.agent.on(verb, refusal);
    auto answer = call(command);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, refusal);
    auto requests = daemon.agent.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(*requests[0].parsed,
              (Value{{"schemaVersion", "zelph.agent-control/1"}, {"verb", verb}}));
  }
}

TEST_F(InlineCommands, BandwidthTestsSendOnlyA64HexPeer) {
  const std::string upper(64, 'A');
  for (const auto& [command, verb] : std::vector<std::pair<std::string, std::string>>{
           {"control_lan_bandwidth_test", "lan-bandwidth-test"},
           {"control_mesh_bandwidth_test", "mesh-bandwidth-test"}}) {
    SCOPED_TRACE(command);
    daemon.agent.clear_requests();
    const Value measured{{"status", "ok"}, {"mbps", 941.5}};
    daemon.agent.on(verb, measured);
    auto answer = call(command, Value{{"peerEndpointId", upper}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, measured);
    auto requests = daemon.agent.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(*requests[0].parsed, (Value{{"peerEndpointId", upper},
                                          {"schemaVersion", "zelph.agent-control/1"},
                                          {"verb", verb}}));

    const std::string mixed = std::string(32, 'f') + std::string(32, '0');
    EXPECT_TRUE(call(command, Value{{"peerEndpointId", mixed}}).has_value());

    daemon.agent.clear_requests();
    for (const std::string& bad :
         {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string(),
          std::string(64, ' ')}) {
      auto refused = call(command, Value{{"peerEndpointId", bad}});
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(refused.error(), "the peer endpoint id is not a 64-hex endpoint id");
    }
    auto missing = call(command);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "invalid args `peerEndpointId` for command `" + command +
                                   "`: command " + command +
                                   " missing required key peerEndpointId");
    EXPECT_TRUE(daemon.agent.requests().empty());
  }
}

class SubmitRun : public InlineCommands {
 protected:
  Value paths() const {
    return Value{{"modulePath", "/w/m.wasm"}, {"inputPath", "/w/in.bin"}, {"outPath", "/w/out"}};
  }
  fs::path node(std::string_view body) const { return daemon.home.write_script("node", body); }
};

TEST_F(SubmitRun, PathsAreCheckedInOrderBeforeTheEnvironmentIsRead) {
  struct Case {
    Value args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Value{{"modulePath", ""}, {"inputPath", ""}, {"outPath", ""}}, "the module path is invalid"},
      {Value{{"modulePath", "m"}, {"inputPath", std::string(4097, 'i')}, {"outPath", ""}},
       "the input path is invalid"},
      {Value{{"modulePath", std::string(4096, 'm')},
             {"inputPath", "i"},
             {"outPath", std::string("o\0x", 3)}},
       "the output path is invalid"},
      {Value{{"inputPath", "i"}, {"outPath", "o"}},
       "invalid args `modulePath` for command `submit_run`: command submit_run missing required "
       "key modulePath"},
      {Value{{"modulePath", "m"}, {"inputPath", 1}, {"outPath", "o"}},
       "invalid args `inputPath` for command `submit_run`: invalid type: integer `1`, expected "
       "a string"},
  };
  for (const auto& c : cases) {
    auto answer = call("submit_run", c.args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.error);
  }
  auto unset = call("submit_run", paths());
  ASSERT_FALSE(unset.has_value());
  EXPECT_EQ(unset.error(), "ZELPH_TRAY_CONSUME_ENTRY is not set for the tray");
}

TEST_F(SubmitRun, RunsTheNodeToolAndReadsItsReceipt) {
  const fs::path args = daemon.home.root() / "node-args";
  daemon.home.set_env("ZELPH_TRAY_CONSUME_ENTRY", "/opt/consume/entry.js");
  daemon.home.set_env("ZELPH_TRAY_NODE_EXECUTABLE",
                      node("printf '%s\\n' \"$@\" > '" + args.string() +
                           "'\nprintf '\\n\\n{\"jobId\":\"j-1\"}\\n\\n'\n")
                          .string());
  auto receipt = call("submit_run", paths());
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_EQ(*receipt, (Value{{"jobId", "j-1"}}));
  EXPECT_EQ(wf::test::read_file(args),
            "/opt/consume/entry.js\nrun\nwasm\n/w/m.wasm\n--input\n/w/in.bin\n--out\n/w/out\n");
}

TEST_F(SubmitRun, WithoutANamedToolNodeIsFoundOnPath) {
  daemon.home.set_env("ZELPH_TRAY_CONSUME_ENTRY", "entry.js");
  node("echo '[1,2]'\n");
  daemon.home.prepend_path(daemon.home.bin_dir());
  auto receipt = call("submit_run", paths());
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_EQ(*receipt, (Value{1, 2}));
}

TEST_F(SubmitRun, FailuresOfTheRun) {
  daemon.home.set_env("ZELPH_TRAY_CONSUME_ENTRY", "entry.js");
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"fails", "echo 'trap: out of bounds' >&2\nexit 2\n",
       "the run did not complete: trap: out of bounds\n"},
      {"killed", "kill -KILL $$\n", "the run did not complete: "},
      {"prints no JSON", "echo done\n", "the run printed no receipt"},
      {"prints nothing", "exit 0\n", "the run printed no receipt"},
  };
  for (const auto& c : cases) {
    daemon.home.set_env("ZELPH_TRAY_NODE_EXECUTABLE", node(c.body).string());
    auto answer = call("submit_run", paths());
    ASSERT_FALSE(answer.has_value()) << c.name;
    EXPECT_EQ(answer.error(), c.error) << c.name;
  }
  daemon.home.set_env("ZELPH_TRAY_NODE_EXECUTABLE", (daemon.home.root() / "no-node").string());
  auto missing = call("submit_run", paths());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "could not start the consume run: " + wf::io_error_text(ENOENT));
}

}  // namespace
