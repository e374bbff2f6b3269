// The stand-in pool as scripts/try runs it: the program seeded and listening, and the
// application's own commands (through wendlefax-invoke) accepting its answers: the status
// bound to this machine's targets, a policy write and a door turn-off that change what it
// reports, a stale write refused, unknown verbs refused as a daemon that predates them, and
// "shutdown" ending it with its socket removed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/control_client.hpp"
#include "core/json_text.hpp"
#include "standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::invoke;


// The plain write the contribute switch sends: the whole policy as read, one field changed.
Value toggle_from(const Value& status, const char* field, const Value& value) {
  Value policy = status["policy"];
  policy.erase("revision");
  // What the daemon derives from the policy is read, never written.
  policy.erase("effectiveAppConnections");
  policy["expectedTarget"] = status["policyTarget"];
  policy["expectedRevision"] = status["policy"]["revision"];
  policy[field] = value;
  return Value{{"policy", policy}};
}

class StandinPoolTest : public wf::test::StandinPoolFixture {};

TEST_F(StandinPoolTest, TheStatusIsBoundToThisMachinesTargets) {
  Value status = invoke("control_status");
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  const Value& answer = status["ok"];
  EXPECT_EQ(answer["status"], "ok");
  EXPECT_EQ(answer["policyStatus"], "loaded");
  EXPECT_EQ(answer["policy"]["enabled"], true);
  EXPECT_EQ(answer["eligibility"], "eligible");
  EXPECT_EQ(answer["setupTarget"]["nodeId"], answer["nodeId"]);
  EXPECT_EQ(answer["policyTarget"]["socketPath"], socket.string());
  EXPECT_NE(wf::test::read_file(log).find("\"verb\":\"status\""), std::string::npos);
}

TEST_F(StandinPoolTest, AWriteChangesThePolicyAndAStaleOneIsRefused) {
  Value before = invoke("control_status")["ok"];
  Value written = invoke("control_policy_write", toggle_from(before, "enabled", false));
  ASSERT_TRUE(written.contains("ok")) << written.dump();

  Value after = invoke("control_status")["ok"];
  EXPECT_EQ(after["policy"]["enabled"], false);
  EXPECT_EQ(after["eligibility"], "not-contributing");
  EXPECT_NE(after["policy"]["revision"], before["policy"]["revision"]);

  // The same write again carries the revision that was current before the first one.
  Value stale = invoke("control_policy_write", toggle_from(before, "enabled", true));
  ASSERT_TRUE(stale.contains("error")) << stale.dump();
  EXPECT_EQ(stale["error"], "Policy target receipt was refused or unconfirmed");
  EXPECT_EQ(invoke("control_status")["ok"]["policy"]["enabled"], false);
}

TEST_F(StandinPoolTest, ADoorTurnedOnCanBeTurnedOffForCertain) {
  Value status = invoke("control_status")["ok"];
  ASSERT_TRUE(invoke("control_policy_write", toggle_from(status, "agentAccess", true))
                  .contains("ok"));
  // The three door commands share the pending action of one process.
  const std::string begin = wf::json::compact(
      Value{{"command", "control_door_begin"},
            {"args", {{"target", "agent-access"}, {"expectedTarget", status["policyTarget"]}}}});
  auto run = wf::test::run_invoke(
      {"--script", "-"},
      begin + "\n" + R"({"command":"control_door_disable","args":{"epoch":1}})" + "\n");
  ASSERT_EQ(run.lines.size(), 2u) << run.err;
  auto began = wf::json::parse(run.lines[0]);
  ASSERT_TRUE(began && began->contains("ok")) << run.lines[0];
  auto disabled = wf::json::parse(run.lines[1]);
  ASSERT_TRUE(disabled && disabled->contains("ok")) << run.lines[1];
  EXPECT_EQ((*disabled)["ok"]["status"], "off");
  EXPECT_EQ(invoke("control_status")["ok"]["policy"]["agentAccess"], false);
}

TEST_F(StandinPoolTest, TheShownReportIsTheFrozenOneUntilItIsDiscarded) {
  Value status = invoke("control_status");
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  const Value frozen = status["ok"]["diagnosticsReporting"]["frozenReport"];
  Value shown = invoke("control_diagnostics_show");
  ASSERT_TRUE(shown.contains("ok")) << shown.dump();
  EXPECT_EQ(shown["ok"]["sha256"], frozen["sha256"]);
  EXPECT_EQ(shown["ok"]["sizeBytes"], frozen["sizeBytes"]);
  EXPECT_EQ(shown["ok"]["sha256"].get<std::string>().size(), 64u);

  Value discarded = invoke("control_diagnostics_discard");
  ASSERT_TRUE(discarded.contains("ok")) << discarded.dump();
  EXPECT_EQ(discarded["ok"]["incidents"], 1);
  status = invoke("control_status");
  EXPECT_TRUE(status["ok"]["diagnosticsReporting"]["frozenReport"].is_null()) << status.dump();
  EXPECT_EQ(invoke("control_diagnostics_show")["ok"]["status"], "refused");
}

TEST_F(StandinPoolTest, UnknownVerbsAreRefusedAsByAnOlderDaemon) {
  Value answer = invoke("control_account_recovery_code");
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["status"], "refused");
  EXPECT_EQ(answer["ok"]["code"], "unknown_control_verb");
}

TEST_F(StandinPoolTest, TheOwnersHandoffStatusOffersOneDestinationAndNoHandoff) {
  Value answer = invoke("vistrel_handoff_owner_status");
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["destinations"].size(), 1u);
  EXPECT_EQ(answer["ok"]["operation"]["status"], "idle");
  EXPECT_TRUE(answer["ok"]["review"].is_null());
}

TEST_F(StandinPoolTest, ShutdownEndsItAndRemovesItsSocket) {
  auto answer = wf::agent::control_request_at(socket, wf::agent::control_request("shutdown"),
                                              wf::agent::Timeout::secs(5));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], "ok");
  EXPECT_EQ(pool->wait(), 0);
  EXPECT_FALSE(fs::exists(socket));
}

TEST_F(StandinPoolTest, TerminationRemovesItsSocket) {
  EXPECT_EQ(pool->terminate(), 0);
  EXPECT_FALSE(fs::exists(socket));
}

}  // namespace

namespace {

TEST_F(StandinPoolTest, ItsAppGatewayConnectsVistrelOnceAppConnectionsAreOn) {
  // With the App connections door shut, the request is refused.
  Value refused = invoke("vistrel_app_request");
  EXPECT_EQ(refused["error"], "app_connections_disabled") << refused.dump();
  Value status = invoke("control_status")["ok"];
  ASSERT_TRUE(invoke("control_policy_write", toggle_from(status, "appConnections", true))
                  .contains("ok"));
  // One process holds the connection: request, then the poll that finds it approved.
  auto run = wf::test::run_invoke(
      {"--script", "-"},
      "{\"command\":\"vistrel_app_request\",\"args\":{}}\n"
      "{\"command\":\"vistrel_app_poll\",\"args\":{}}\n"
      "{\"command\":\"vistrel_capabilities\",\"args\":{}}\n");
  ASSERT_EQ(run.lines.size(), 3u) << run.err;
  auto requested = wf::json::parse(run.lines[0]).value();
  EXPECT_EQ(requested["ok"]["phase"], "pending") << run.lines[0];
  auto polled = wf::json::parse(run.lines[1]).value();
  EXPECT_EQ(polled["ok"]["phase"], "connected") << run.lines[1];
  EXPECT_EQ(polled["ok"]["custody"]["currentRegistry"], true);
  auto capabilities = wf::json::parse(run.lines[2]).value();
  EXPECT_EQ(capabilities["ok"]["policyState"], "missing") << run.lines[2];
  // The record reaches the page in its declared order, byte for byte.
  EXPECT_EQ(run.lines[2],
            R"({"ok":{"schemaVersion":"zelph.vistrel-capabilities/1","policyState":"missing",)"
            R"("decisions":{)"
            R"("microphone":{"configured":false,"available":false,"code":"vistrel_microphone_disabled"},)"
            R"("rooms":{"configured":false,"available":false,"code":"vistrel_rooms_disabled"},)"
            R"("budget":{"configured":false,"available":false,"code":"vistrel_budget_disabled"},)"
            R"("generators":{"configured":false,"available":false,"code":"vistrel_generators_disabled"}}}})");
  // The token is in no answer and in no line of the stand-in's log.
  std::string seen = run.err + wf::test::read_file(log);
  for (const auto& line : run.lines) seen += line;
  EXPECT_EQ(seen.find("zelph_app_v1_"), std::string::npos);
  EXPECT_NE(wf::test::read_file(log).find("GET /v1/app/vistrel/capabilities 200"), std::string::npos);
}

}  // namespace
