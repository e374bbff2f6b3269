// The daemon commands that send one request to this machine's daemon and hand its answer to
// the page unjudged: readiness, account, diagnostics, hardware, advertising, consume-pool,
// doors, the probes without a target, the LAN view and the connected-app decisions. Each runs
// through the agent command table against a fake agent on a real socket.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "agent/app_approvals.hpp"
#include "agent/benchmarks.hpp"
#include "agent/plain_asks.hpp"
#include "support/daemon_kit.hpp"

namespace {

using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::DaemonHome;
using wf::test::RecordingLink;
using wf::test::run_agent_command;

// Drives the daemon commands from one table. Each row of asks() pairs a command and its arguments
// with the verb, the exact request line and the time-out expected, plus a function that runs the
// same logic over a given link. Four tests walk all the rows: for the line sent, for answers
// passed on unchanged, for the time-out and for a daemon that is gone. The last two cover
// arguments refused before any connection and arguments sent as bytes. Every row gets a fresh
// DaemonHome, so the recorded requests belong to that row alone.
constexpr std::string_view request_id = "123e4567-E89B-12d3-a456-426614174000";
// It has no hyphens and is still accepted, so the identifier check does not insist on where they
// stand. The mixed case of the identifier above must also reach the daemon unchanged.
constexpr std::string_view token_id = "00000000000000000000000000000000ABCD";
// Upper case on purpose: the digest goes to the daemon exactly as the page sent it.
constexpr std::string_view shown_digest =
    "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";

// The text views do not own their text. They point at literals or at the constants above, which
// live as long as the program, so rows can be copied freely.
struct Ask {
  std::string_view command;
  Value args;
  std::string_view verb;
  // The request line the daemon must receive, byte for byte.
  std::string_view line;
  // What the command must ask the link for, in whole seconds; the nanoseconds are expected to be
  // 0.
  std::uint64_t timeout_seconds;
  // The command's logic with a link to the daemon, for the time-out cases.
  std::function<wf::Result<Value>(const wf::agent::DaemonLink&)> with_link;
};

// The disk benchmark has two rows because a missing target and a null one must send the same line.
// To cover another command of this kind, add a row here.
std::vector<Ask> asks() {
  using namespace wf::agent;
  auto plain = [](const PlainVerb& verb) {
    // The verb is captured by reference, so it must outlive the table. The rows pass named objects
    // from wf::agent, not temporaries.
    return [&verb](const DaemonLink& link) { return ask_plain(verb, link); };
  };
  auto decide = [](const AppDecision& decision, std::string_view id) {
    // The id is captured as a view, without copying its text, which is enough for the constants
    // passed below.
    return [&decision, id](const DaemonLink& link) { return app_decide(decision, id, link); };
  };
  // Keys stand in sorted order in the expected lines, so "app" and "diagnostics" come before
  // "schemaVersion". The page's sha256 becomes reportSha256 inside "diagnostics", and discarding
  // adds includeSent false although the page passes nothing. The time-out is 5 seconds except for
  // sending diagnostics (20) and for the hardware scan and the consume pool (30).
  return {
      {"readiness_read", Value::object(), "readiness",
       R"({"schemaVersion":"zelph.agent-control/1","verb":"readiness"})", 5,
       plain(readiness_verb)},
      {"control_account_status", Value::object(), "account-status",
       R"({"schemaVersion":"zelph.agent-control/1","verb":"account-status"})", 5,
       plain(account_status_verb)},
      {"control_account_recovery_code", Value::object(), "account-recovery-code",
       R"({"schemaVersion":"zelph.agent-control/1","verb":"account-recovery-code"})", 5,
       plain(account_recovery_code_verb)},
      {"control_diagnostics_show", Value::object(), "diagnostics-show",
       R"({"schemaVersion":"zelph.agent-control/1","verb":"diagnostics-show"})", 5,
       plain(diagnostics_show_verb)},
      {"control_diagnostics_send", Value{{"sha256", shown_digest}}, "diagnostics-send",
       R"({"diagnostics":{"reportSha256":"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08"},"schemaVersion":"zelph.agent-control/1","verb":"diagnostics-send"})",
       20, [](const DaemonLink& link) { return diagnostics_send(shown_digest, link); }},
      {"control_diagnostics_discard", Value::object(), "diagnostics-discard",
       R"({"diagnostics":{"includeSent":false},"schemaVersion":"zelph.agent-control/1","verb":"diagnostics-discard"})",
       5, [](const DaemonLink& link) { return diagnostics_discard(link); }},
      {"control_hardware_scan", Value::object(), "hardware-scan",
       R"({"schemaVersion":"zelph.agent-control/1","verb":"hardware-scan"})", 30,
       plain(hardware_scan_verb)},
      {"control_advertise", Value::object(), "advertise",
       R"({"schemaVersion":"zelph.agent-control/1","verb":"advertise"})", 5,
       plain(advertise_verb)},
      {"control_consume_pool", Value::object(), "consume-pool",
       R"({"schemaVersion":"zelph.agent-control/1","verb":"consume-pool"})", 30,
       plain(consume_pool_verb)},
      {"agents_doors", Value::object(), "agents-list",
       R"({"schemaVersion":"zelph.agent-control/1","verb":"agents-list"})", 5,
       plain(agents_list_verb)},
      {"control_disk_benchmark", Value::object(), "disk-benchmark",
       R"({"schemaVersion":"zelph.agent-control/1","verb":"disk-benchmark"})", 5,
       [](const DaemonLink& link) { return control_disk_benchmark(std::nullopt, link); }},
      {"control_disk_benchmark", Value{{"target", nullptr}}, "disk-benchmark",
       R"({"schemaVersion":"zelph.agent-control/1","verb":"disk-benchmark"})", 5,
       [](const DaemonLink& link) { return control_disk_benchmark(std::nullopt, link); }},
      {"control_host_bandwidth_benchmark", Value::object(), "host-bandwidth-benchmark",
       R"({"schemaVersion":"zelph.agent-control/1","verb":"host-bandwidth-benchmark"})", 5,
       plain(host_bandwidth_benchmark_verb)},
      {"control_lan_status", Value::object(), "lan-status",
       R"({"schemaVersion":"zelph.agent-control/1","verb":"lan-status"})", 5,
       plain(lan_status_verb)},
      {"control_app_approve", Value{{"requestId", request_id}}, "app-approve",
       R"({"app":{"requestId":"123e4567-E89B-12d3-a456-426614174000"},"schemaVersion":"zelph.agent-control/1","verb":"app-approve"})",
       5, decide(app_approve, request_id)},
      {"control_app_deny", Value{{"requestId", request_id}}, "app-deny",
       R"({"app":{"requestId":"123e4567-E89B-12d3-a456-426614174000"},"schemaVersion":"zelph.agent-control/1","verb":"app-deny"})",
       5, decide(app_deny, request_id)},
      {"control_app_revoke", Value{{"tokenId", token_id}}, "app-revoke",
       R"({"app":{"tokenId":"00000000000000000000000000000000ABCD"},"schemaVersion":"zelph.agent-control/1","verb":"app-revoke"})",
       5, decide(app_revoke, token_id)},
      {"control_app_forget", Value{{"tokenId", token_id}}, "app-forget",
       R"({"app":{"tokenId":"00000000000000000000000000000000ABCD"},"schemaVersion":"zelph.agent-control/1","verb":"app-forget"})",
       5, decide(app_forget, token_id)},
  };
}

// The arguments are part of the text because two rows share a command and could not be told apart
// by its name.
std::string trace(const Ask& ask) { return std::string(ask.command) + " " + ask.args.dump(); }

TEST(DaemonAsks, SendExactlyTheirRequestLineAndAnswerTheDaemonsValue) {
  for (const auto& ask : asks()) {
    SCOPED_TRACE(trace(ask));
    DaemonHome home;
    // Echoing the verb makes the answer differ from verb to verb, and the nested findings show
    // that the value comes back whole, not just its top members.
    Value answer = {{"schemaVersion", "zelph.agent-control/1"},
                    {"status", "ok"},
                    {"echo", std::string(ask.verb)},
                    {"findings", {{{"severity", "warn"}, {"code", "low_disk"}}}}};
    home.agent.on(std::string(ask.verb), answer);

    auto got = run_agent_command(ask.command, ask.args);

    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, answer);
    auto requests = home.agent.requests();
    // Exactly one request: a command that retried, or asked something else first, would fail here.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, ask.line);
  }
}

TEST(DaemonAsks, HandARefusalOrAnyOtherValueToThePageUnjudged) {
  const Value refused = {{"schemaVersion", "zelph.agent-control/1"},
                         {"status", "refused"},
                         {"code", "probe_switched_off"},
                         {"cause", "the person turned it off"}};
  for (const auto& ask : asks()) {
    SCOPED_TRACE(trace(ask));
    DaemonHome home;
    home.agent.on(std::string(ask.verb), refused);
    auto got = run_agent_command(ask.command, ask.args);
    // A refusal by the daemon is still a successful result. An error is kept for exchanges that
    // gave no answer, such as a time-out.
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, refused);

    // A daemon that predates the verb, and an answer that is not even an object.
    home.agent.on(std::string(ask.verb), AgentAnswer::refused("unknown_control_verb"));
    got = run_agent_command(ask.command, ask.args);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["code"], "unknown_control_verb");
    // A bare string has no status or code, so a command that looked into the answer before handing
    // it on would trip here.
    home.agent.on(std::string(ask.verb), Value("done"));
    got = run_agent_command(ask.command, ask.args);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, Value("done"));
  }
}

TEST(DaemonAsks, WaitForTheirOwnTimeOutAndThenAnswerTheClientsText) {
  for (const auto& ask : asks()) {
    SCOPED_TRACE(trace(ask));
    DaemonHome home;
    home.agent.on(std::string(ask.verb), AgentAnswer::silence());
    RecordingLink link;
    // The link records the time-out it was asked for but really waits 200 milliseconds, so the
    // 30-second rows do not hold up the run.
    link.cut_waits_to(std::chrono::milliseconds(200));

    // Calls the logic directly, because the command runner used by the other tests takes no link.
    auto got = ask.with_link(link.link());

    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), wf::test::timed_out_text());
    auto recorded = link.asks();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].socket, "") << "sent to the configured socket";
    EXPECT_EQ(recorded[0].verb, ask.verb);
    // This is the time-out the command asked for, not the shortened wait.
    EXPECT_EQ(recorded[0].timeout.seconds, ask.timeout_seconds);
    EXPECT_EQ(recorded[0].timeout.nanos, 0u);
    // The request did reach the fake, so the time ran out while waiting for the answer and not
    // earlier.
    EXPECT_EQ(home.agent.requests(ask.verb).size(), 1u);
  }
}

TEST(DaemonAsks, AnswerTheClientsTextWhenNoDaemonListens) {
  for (const auto& ask : asks()) {
    SCOPED_TRACE(trace(ask));
    DaemonHome home;
    home.agent.stop();
    auto got = run_agent_command(ask.command, ask.args);
    ASSERT_FALSE(got);
    // Only the prefix is compared. What follows is the system's reason, which depends on whether a
    // socket file is left behind: a missing file and a file without a listener give different
    // texts.
    EXPECT_TRUE(got.error().starts_with("the daemon control socket is unreachable: "))
        << got.error();
  }
}

// Arguments that must never reach the daemon: the refusal is the answer and the fake agent
// sees no connection at all.
TEST(DaemonAsks, RefuseBadIdentifiersDigestsAndArgumentsBeforeSending) {
  struct Case {
    std::string_view command;
    Value args;
    std::string error;
  };
  const std::string no_uuid = "the identifier is not a uuid";
  const std::string no_digest = "the confirmation must be the sha256 of the bytes shown";
  // A SHA-256 digest is 32 bytes, so 64 hex digits. The cases below vary this one to 63 digits, 65
  // digits, and 64 characters with a "g" among them.
  const std::string hex64(64, 'a');
  // Two kinds of refusal are mixed here. Identifiers of 35 and 37 characters, or of 36 with a "g"
  // or with blanks for hyphens, are read as strings and then fail the command's own check. In the
  // last three rows the argument is missing or not a string, so reading it already fails and the
  // text names the key and the command.
  const Case cases[] = {
      {"control_app_approve", {{"requestId", std::string(35, 'a')}}, no_uuid},
      {"control_app_approve", {{"requestId", std::string(37, 'a')}}, no_uuid},
      {"control_app_deny", {{"requestId", "123e4567-e89b-12d3-a456-42661417400g"}}, no_uuid},
      {"control_app_revoke", {{"tokenId", ""}}, no_uuid},
      {"control_app_forget", {{"tokenId", "123e4567 e89b 12d3 a456 426614174000"}}, no_uuid},
      {"control_diagnostics_send", {{"sha256", hex64.substr(1)}}, no_digest},
      {"control_diagnostics_send", {{"sha256", hex64 + "a"}}, no_digest},
      {"control_diagnostics_send", {{"sha256", hex64.substr(1) + "g"}}, no_digest},
      {"control_diagnostics_send", {{"sha256", ""}}, no_digest},
      {"control_app_approve",
       {{"tokenId", std::string(request_id)}},
       "invalid args `requestId` for command `control_app_approve`: command control_app_approve "
       "missing required key requestId"},
      {"control_app_revoke",
       {{"tokenId", 7}},
       "invalid args `tokenId` for command `control_app_revoke`: invalid type: integer `7`, "
       "expected a string"},
      {"control_diagnostics_send",
       Value::object(),
       "invalid args `sha256` for command `control_diagnostics_send`: command "
       "control_diagnostics_send missing required key sha256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    DaemonHome home;
    // A bad approval that slipped through would be answered with ok, so it would show as a success
    // and not as some other error.
    home.agent.on("app-approve", AgentAnswer::ok());
    auto got = run_agent_command(c.command, c.args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
    // Counts connections, not requests, so even a connect that sent nothing would be noticed.
    EXPECT_EQ(home.agent.connections(), 0u);
  }
}

TEST(DaemonAsks, BytesPayloadIsRefusedWhereAnArgumentIsRead) {
  DaemonHome home;
  // The payload is well-formed JSON and is refused all the same: the form it arrives in decides,
  // and the text differs from the one for a key missing in a JSON payload.
  auto got = wf::test::run_agent_command_bytes("control_app_forget", "{}");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "invalid args `tokenId` for command `control_app_forget`: command control_app_forget "
            "expected a value for key tokenId but the IPC call used a bytes payload");
  EXPECT_EQ(home.agent.connections(), 0u);

  // A command that reads nothing does not care how its (absent) arguments came.
  home.agent.on("lan-status", AgentAnswer::ok({{"lan", {{"enabled", false}}}}));
  // The empty payload would not parse as JSON, so this call can only succeed if the arguments are
  // left unread.
  auto lan = wf::test::run_agent_command_bytes("control_lan_status", "");
  ASSERT_TRUE(lan) << lan.error();
  EXPECT_EQ((*lan)["lan"]["enabled"], false);
}

}  // namespace
