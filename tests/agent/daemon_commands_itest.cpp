// The status, diagnostics, benchmark and connected-app commands as the real wendlefax-invoke
// program runs them, through the application's gate and dispatcher, against a fake agent
// listening in this test process: what reaches the daemon, and what the page would receive.

#include <gtest/gtest.h>

#include <string>

#include "core/json_text.hpp"
#include "support/daemon_kit.hpp"
#include "support/invoke_tool.hpp"

namespace {

using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::DaemonHome;
using wf::test::run_invoke;

// The one answer line of a call, parsed: {"ok": value} or {"error": text}.
Value invoke_one(const std::string& command, const Value& args) {
  // A refused command still ends with status 0, because the refusal travels in the answer line. A
  // nonzero status is recorded as a test failure along with run.err, but the helper goes on to
  // look at the lines.
  auto run = run_invoke({command, wf::json::compact(args)});
  EXPECT_EQ(run.status, 0) << run.err;
  // Without this early return, run.lines[0] below would index an empty list. The ASSERT macros
  // cannot do this job, since they return void and this helper returns a Value; the caller gets a
  // JSON null instead.
  if (run.lines.size() != 1u) {
    ADD_FAILURE() << command << " printed " << run.lines.size() << " lines; " << run.err;
    return Value();
  }
  auto parsed = wf::json::parse(run.lines[0]);
  EXPECT_TRUE(parsed) << run.lines[0];
  return parsed ? *parsed : Value();
}

// Comparing a whole answer with ok() or error() also proves that the object holds no second key.
Value ok(const Value& value) { return {{"ok", value}}; }
Value error(const std::string& text) { return {{"error", text}}; }

TEST(DaemonCommandsThroughInvoke, StatusCarriesBothTargets) {
  DaemonHome home;
  home.configure("node-1");
  home.agent.on("status", home.status_ok("node-1"));

  Value got = invoke_one("control_status", Value::object());

  // got["ok"] on a mutable value would insert a missing key, so the test stops here with the full
  // answer printed.
  ASSERT_TRUE(got.contains("ok")) << got.dump();
  EXPECT_EQ(got["ok"]["nodeId"], "node-1");
  EXPECT_EQ(got["ok"]["setupTarget"]["socketPath"], home.agent.path().string());
  EXPECT_EQ(got["ok"]["policyTarget"]["nodeId"], "node-1");
  EXPECT_EQ(got["ok"]["policyTarget"]["membershipId"], "home");
  // A single status request has to supply both targets.
  EXPECT_EQ(home.agent.requests("status").size(), 1u);

  // The page sends that target back with a disk probe.
  Value queued = home.status_ok("node-1");
  // The scripted answer is a full status answer plus one flag, so the probe's answer can be
  // checked for both the flag and the target.
  queued["queued"] = true;
  home.agent.on("disk-benchmark", queued);
  Value probe = invoke_one("control_disk_benchmark", {{"target", got["ok"]["policyTarget"]}});
  ASSERT_TRUE(probe.contains("ok")) << probe.dump();
  EXPECT_EQ(probe["ok"]["queued"], true);
  // The target comes back equal to the one sent in, so the page can keep using it for the next
  // call.
  EXPECT_EQ(probe["ok"]["policyTarget"], got["ok"]["policyTarget"]);
}

TEST(DaemonCommandsThroughInvoke, PlainAsksAnswerTheDaemonsValueRefusalsIncluded) {
  DaemonHome home;
  // A refusal by the daemon is an ordinary value here: it arrives under "ok", and "error" is kept
  // for calls that got no usable answer or were stopped earlier.
  const Value refused = {{"status", "refused"}, {"code", "unknown_control_verb"}};
  home.agent.on("readiness", refused);
  home.agent.on("hardware-scan",
                Value{{"capabilities", {{"memoryBytes", 17179869184LL}}},
                      {"sensingError", nullptr}});
  home.agent.on("app-approve", Value{{"status", "refused"}, {"code", "request_expired"}});

  EXPECT_EQ(invoke_one("readiness_read", Value::object()), ok(refused));
  // 17179869184 is 2 to the power 34, so a count squeezed through 32 bits on the way would fail
  // here.
  EXPECT_EQ(invoke_one("control_hardware_scan", Value::object())["ok"]["capabilities"]
                      ["memoryBytes"],
            17179869184LL);
  EXPECT_EQ(invoke_one("control_app_approve",
                       {{"requestId", "123e4567-e89b-12d3-a456-426614174000"}}),
            ok(Value{{"status", "refused"}, {"code", "request_expired"}}));

  auto requests = home.agent.requests();
  // Three calls, three requests in call order, which makes index 2 below the approval.
  ASSERT_EQ(requests.size(), 3u);
  // The raw line fixes the wire form: the id sits inside "app", the keys come out in alphabetical
  // order, and nothing else is sent along.
  EXPECT_EQ(requests[2].raw,
            R"({"app":{"requestId":"123e4567-e89b-12d3-a456-426614174000"},"schemaVersion":"zelph.agent-control/1","verb":"app-approve"})");
}

TEST(DaemonCommandsThroughInvoke, DigestAndIdentifierChecksRefuseBeforeSending) {
  DaemonHome home;
  // 63 letters and a "g" make 64 characters, so the length is right and only the check for
  // hexadecimal digits can refuse it.
  EXPECT_EQ(invoke_one("control_diagnostics_send", {{"sha256", std::string(63, 'a') + "g"}}),
            error("the confirmation must be the sha256 of the bytes shown"));
  // The text form of a uuid has 36 characters; this one is a character short.
  EXPECT_EQ(invoke_one("control_app_revoke", {{"tokenId", std::string(35, 'a')}}),
            error("the identifier is not a uuid"));
  EXPECT_EQ(invoke_one("control_status_membership", {{"id", "nobody"}}),
            error("no membership named nobody"));
  // Counting connections is stricter than counting requests: the three refusals did not even open
  // the socket.
  EXPECT_EQ(home.agent.connections(), 0u);

  home.agent.on("diagnostics-send", AgentAnswer::ok({{"reportId", "r-1"}}));
  // Capital digits pass the check, and the request below carries them unchanged rather than
  // lowered.
  Value sent = invoke_one("control_diagnostics_send", {{"sha256", std::string(64, 'F')}});
  EXPECT_EQ(sent["ok"]["reportId"], "r-1");
  auto requests = home.agent.requests("diagnostics-send");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ((*requests[0].parsed)["diagnostics"]["reportSha256"], std::string(64, 'F'));
}

TEST(DaemonCommandsThroughInvoke, TransportFailuresAndTheGatewayAddress) {
  DaemonHome home;
  // The home stays configured, so the command still has a socket path to try and fails at
  // connecting.
  home.agent.stop();
  Value got = invoke_one("control_lan_status", Value::object());
  ASSERT_TRUE(got.contains("error")) << got.dump();
  // Just the beginning is compared; the text after the colon is left open.
  EXPECT_TRUE(got["error"].get<std::string>().starts_with(
      "the daemon control socket is unreachable: "));

  // With the variable unset, the file beside the agent's socket decides. While it is absent the
  // answer is app_connections_off; once it holds port 47111, the url is built from it. The agent
  // is stopped throughout, so neither answer needs the daemon.
  home.home.unset_env("ZELPH_APP_GATEWAY_DISCOVERY");
  EXPECT_EQ(invoke_one("control_app_url", Value::object()), error("app_connections_off"));
  wf::test::write_file(home.agent.path().parent_path() / "app-gateway.json", R"({"port":47111})");
  EXPECT_EQ(invoke_one("control_app_url", Value::object()),
            ok(Value{{"url", "http://127.0.0.1:47111/v1"}}));
}

}  // namespace
