// The hub's health and bandwidth commands as the page reaches them: through the
// application's gate, dispatcher and task runtime in the wendlefax-invoke program, against
// the stand-in hub of this test.

#include <gtest/gtest.h>

#include <string>

#include "core/encoding.hpp"
#include "support/hub_home.hpp"
#include "support/invoke_tool.hpp"

namespace {

using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubRequestLog;

Value line_value(const std::string& line) {
  auto parsed = wf::json::parse(line);
  EXPECT_TRUE(parsed) << line;
  return parsed ? *parsed : Value();
}

TEST(HubCommandsThroughTheDispatcher, HealthAndProbeAnswerThroughTheGate) {
  wf::test::HubKit kit(wf::test::HubHomeVia::pool_record);
  kit.hub.on("GET", "/health/ready", HubAnswer::json(200, {{"status", "ready"}}));
  kit.hub.on("GET", "/v1/operator/bandwidth-probe", [](const HubRequestLog& r) {
    return HubAnswer::filler(200, std::stoull(r.query("bytes").value_or("0")));
  });

  const std::string script = R"({"id":1,"command":"hub_health","args":{}})"
                             "\n"
                             R"({"id":2,"command":"hub_bandwidth_probe","args":{"bytes":65536}})"
                             "\n"
                             R"({"id":3,"command":"hub_bandwidth_probe","args":{}})"
                             "\n";
  auto run = wf::test::run_invoke({"--script", "-"}, script);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 3u) << run.err;

  Value health = line_value(run.lines[0]);
  ASSERT_TRUE(health.contains("ok")) << run.lines[0];
  EXPECT_EQ(health["ok"]["httpStatus"], 200);
  EXPECT_EQ(health["ok"]["body"], (Value{{"status", "ready"}}));
  EXPECT_EQ(health["ok"]["askedUrl"], kit.hub.url());
  EXPECT_EQ(health["ok"]["hubUrl"], kit.configured_url);
  EXPECT_EQ(health["ok"]["caSha256"], wf::sha256_digest(kit.ca.pem()));
  EXPECT_EQ(health["ok"]["poolId"], std::string(wf::test::test_pool_id));

  Value probed = line_value(run.lines[1]);
  ASSERT_TRUE(probed.contains("ok")) << run.lines[1];
  EXPECT_EQ(probed["ok"]["bytes"], 65536);
  EXPECT_EQ(probed["ok"]["httpStatus"], 200);
  EXPECT_EQ(probed["ok"]["transport"], "hub-https");
  EXPECT_EQ(probed["ok"]["hubUrl"], kit.configured_url);

  EXPECT_EQ(line_value(run.lines[2])["error"],
            "invalid args `bytes` for command `hub_bandwidth_probe`: command "
            "hub_bandwidth_probe missing required key bytes");

  ASSERT_EQ(kit.hub.requests("/v1/operator/bandwidth-probe").size(), 1u);
  EXPECT_EQ(run.err.find(std::string(wf::test::test_credential)), std::string::npos)
      << "the credential reached the program's log";
  for (const auto& line : run.lines) {
    EXPECT_EQ(line.find(std::string(wf::test::test_credential)), std::string::npos) << line;
  }
}

}  // namespace
