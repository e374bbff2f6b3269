// Language-model runs against the stand-in hub over TLS: the start's checks and request, and
// the poll's answers: the finished output in its forms, the streamed text and status while it
// runs, and degraded answers (never refusals) when the hub stops answering part-way.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hub/commands.hpp"
#include "core/encoding.hpp"
#include "support/hub_home.hpp"
#include "support/table_command.hpp"

namespace {

using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubKit;

const std::string digest = "sha256:" + std::string(64, 'c');
const std::string job = "0f8e1b2a-3c4d-4e5f-8a9b-0c1d2e3f4a5b";

Value start_args(std::string prompt = "hello", std::string model = digest, std::uint32_t max = 256) {
  return Value{{"maxTokens", max}, {"modelDigest", std::move(model)}, {"prompt", std::move(prompt)}};
}

TEST(HubLlmStart, ChecksThenPostsTheRunRequest) {
  HubKit kit;
  const Value receipt{{"jobId", job}, {"queued", false}, {"kind", "llm"}, {"members", {1, 2}}};
  kit.hub.on("POST", "/v1/operator/llm-runs", HubAnswer::json(202, receipt));

  struct Check {
    Value args;
    std::optional<std::string> error;
    int max_tokens_sent = 0;
  };
  const std::string prompt_words = "the prompt is empty or longer than 16 KiB";
  const std::string digest_words = "the model digest is not a sha256 digest";
  const std::vector<Check> checks{
      {start_args(" hello ", digest, 0), std::nullopt, 1},
      {start_args("hello", digest, 5000), std::nullopt, 4096},
      {start_args("   "), prompt_words},
      {start_args(std::string(16385, 'p')), prompt_words},
      {start_args("hello", "pool/auto"), digest_words},
      {start_args("hello", "sha256:" + std::string(64, 'C')), digest_words},
      {start_args("hello", "sha256:" + std::string(63, 'c')), digest_words},
  };
  std::vector<std::string> keys;
  std::size_t sent = 0;
  for (const Check& check : checks) {
    SCOPED_TRACE(check.args.dump().substr(0, 120));
    auto answer = wf::test::run_hub_command("hub_llm_start", check.args);
    if (check.error) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), *check.error);
      EXPECT_EQ(kit.hub.requests("/v1/operator/llm-runs").size(), sent);
      continue;
    }
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, (Value{{"body", receipt}, {"httpStatus", 202}}));
    ++sent;
    const auto requests = kit.hub.requests("/v1/operator/llm-runs");
    ASSERT_EQ(requests.size(), sent);
    auto body = wf::json::parse(requests.back().body);
    ASSERT_TRUE(body.has_value());
    keys.push_back((*body)["idempotencyKey"].get<std::string>());
    EXPECT_TRUE(keys.back().starts_with("wendlefax-chat-")) << keys.back();
    EXPECT_TRUE(keys.back().ends_with("-" + std::to_string(::getpid()))) << keys.back();
    body->erase("idempotencyKey");
    EXPECT_EQ(*body, (Value{{"maxTokens", check.max_tokens_sent},
                            {"modelDigest", digest},
                            {"poolId", std::string(wf::test::test_pool_id)},
                            {"prompt", check.args["prompt"]},
                            {"queueIfUnavailable", true},
                            {"schemaVersion", "zelph.contracts/1"},
                            {"temperatureMilli", 700}}));
    EXPECT_EQ(requests.back().header_values("Authorization"),
              std::vector<std::string>{"Bearer " + std::string(wf::test::test_credential)});
  }
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0], keys[1]);
}

TEST(HubLlmStart, RefusalsAreDataAndBadAnswersAreErrors) {
  HubKit kit;
  kit.hub.on_sequence("POST", "/v1/operator/llm-runs",
                      {HubAnswer::json(409, {{"code", "model_unknown"}, {"cause", "gone"}}),
                       HubAnswer::text(200, "not json"), HubAnswer::filler(202, 262145)});
  auto refused = wf::test::run_hub_command("hub_llm_start", start_args());
  ASSERT_TRUE(refused.has_value()) << refused.error();
  EXPECT_EQ(*refused,
            (Value{{"body", {{"code", "model_unknown"}, {"cause", "gone"}}}, {"httpStatus", 409}}));
  auto garbled = wf::test::run_hub_command("hub_llm_start", start_args());
  ASSERT_FALSE(garbled.has_value());
  EXPECT_EQ(garbled.error(), "the llm run response was not JSON");
  auto oversized = wf::test::run_hub_command("hub_llm_start", start_args());
  ASSERT_FALSE(oversized.has_value());
  EXPECT_EQ(oversized.error(), "the llm run response exceeds the bounded limit");
}

// Output answers and what a poll makes of them.
TEST(HubLlmPoll, AFoundOutputAnswersItsText) {
  struct Case {
    std::string name;
    Value output_body;
    Value expected;
  };
  auto encoded = [](const std::string& text) { return wf::base64_encode(text); };
  const std::vector<Case> cases{
      {"plain words",
       {{"outputBase64", encoded("just words")}, {"digest", "sha256:d"}},
       {{"done", true}, {"outputDigest", "sha256:d"}, {"promptCustody", nullptr},
        {"structuralVerificationOnly", true}, {"text", "just words"},
        {"tokensGenerated", nullptr}, {"truncated", nullptr}}},
      {"an output record",
       {{"outputBase64",
         encoded(R"({"text":"the answer","tokensGenerated":3,"truncated":false,"promptCustody":"sealed"})")}},
       {{"done", true}, {"outputDigest", nullptr}, {"promptCustody", "sealed"},
        {"structuralVerificationOnly", true}, {"text", "the answer"}, {"tokensGenerated", 3},
        {"truncated", false}}},
      {"a record whose text is a number",
       {{"outputBase64", encoded(R"({"text":5})")}},
       {{"done", true}, {"outputDigest", nullptr}, {"promptCustody", nullptr},
        {"structuralVerificationOnly", true}, {"text", R"({"text":5})"},
        {"tokensGenerated", nullptr}, {"truncated", nullptr}}},
      {"no output at all",
       {{"digest", 7}},
       {{"done", true}, {"outputDigest", 7}, {"promptCustody", nullptr},
        {"structuralVerificationOnly", true}, {"text", ""}, {"tokensGenerated", nullptr},
        {"truncated", nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HubKit kit;
    kit.hub.on("GET", "/v1/operator/jobs/" + job + "/output", HubAnswer::json(200, c.output_body));
    auto answer = wf::test::run_hub_command("hub_llm_poll", {{"jobId", job}, {"after", 0}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, c.expected);
    EXPECT_TRUE(kit.hub.requests("/v1/operator/llm-runs/" + job).empty());
  }
}

TEST(HubLlmPoll, AnOutputThatIsNotBase64Refuses) {
  HubKit kit;
  kit.hub.on("GET", "/v1/operator/jobs/" + job + "/output",
             HubAnswer::json(200, {{"outputBase64", "no*base64"}}));
  auto answer = wf::test::run_hub_command("hub_llm_poll", {{"jobId", job}, {"after", 0}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "the output is not canonical base64");
}

TEST(HubLlmPoll, WhileRunningAnswersStreamAndStatusAndDegradesOnFailures) {
  const Value stream{{"fenceEpoch", 1}, {"appended", "par"}, {"totalLength", 3}};
  const Value status{{"jobState", "running"}, {"queued", false}};
  const HubAnswer pending = HubAnswer::json(404, {{"code", "output_not_ready"}});
  struct Case {
    std::string name;
    std::vector<HubAnswer> output, streamed, run;
    Value expected;
  };
  const std::vector<Case> cases{
      {"all answer", {pending}, {HubAnswer::json(200, stream)}, {HubAnswer::json(200, status)},
       {{"degraded", false}, {"degradedReason", nullptr}, {"done", false},
        {"partialTextUnverified", true}, {"status", status}, {"stream", stream}}},
      {"the stream fails, the status answers", {pending}, {HubAnswer::text(200, "garbled")},
       {HubAnswer::json(503, status)},
       {{"degraded", true}, {"degradedReason", "the hub response was not JSON"}, {"done", false},
        {"partialTextUnverified", true}, {"status", status}, {"stream", nullptr}}},
      {"the status fails", {pending}, {HubAnswer::json(404, stream)},
       {HubAnswer::sized_json(200, 262145)},
       {{"degraded", true}, {"degradedReason", "the hub response exceeds the bounded limit"},
        {"done", false}, {"partialTextUnverified", true}, {"status", nullptr}, {"stream", stream}}},
      {"the output request fails", {HubAnswer::text(200, "broken")}, {}, {},
       {{"degraded", true}, {"degradedReason", "the hub response was not JSON"}, {"done", false},
        {"partialTextUnverified", true}, {"status", nullptr}, {"stream", nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HubKit kit;
    kit.hub.on_sequence("GET", "/v1/operator/jobs/" + job + "/output", c.output);
    if (!c.streamed.empty()) kit.hub.on_sequence("GET", "/v1/operator/llm-runs/" + job + "/stream", c.streamed);
    if (!c.run.empty()) kit.hub.on_sequence("GET", "/v1/operator/llm-runs/" + job, c.run);
    auto answer = wf::test::run_hub_command("hub_llm_poll", {{"jobId", job}, {"after", 2000000}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, c.expected);
    const auto streams = kit.hub.requests("/v1/operator/llm-runs/" + job + "/stream");
    if (!c.streamed.empty()) {
      ASSERT_EQ(streams.size(), 1u);
      EXPECT_EQ(streams[0].query("after"), "1000000");
    } else {
      EXPECT_TRUE(streams.empty());
    }
  }
}

TEST(HubLlmPoll, AHubThatGoesAwayMidRunDegradesEveryPollAfter) {
  HubKit kit;
  kit.hub.on("GET", "/v1/operator/jobs/" + job + "/output",
             HubAnswer::json(404, {{"code", "output_not_ready"}}));
  kit.hub.on("GET", "/v1/operator/llm-runs/" + job + "/stream",
             HubAnswer::json(200, {{"fenceEpoch", 1}, {"appended", "a"}, {"totalLength", 1}}));
  kit.hub.on("GET", "/v1/operator/llm-runs/" + job, HubAnswer::json(200, {{"jobState", "running"}}));
  auto before = wf::test::run_hub_command("hub_llm_poll", {{"jobId", job}, {"after", 0}});
  ASSERT_TRUE(before.has_value()) << before.error();
  EXPECT_EQ((*before)["degraded"], false);
  const std::string base = kit.hub.url();
  kit.hub.stop();
  for (int poll = 0; poll < 2; ++poll) {
    auto after = wf::test::run_hub_command("hub_llm_poll", {{"jobId", job}, {"after", 1}});
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_EQ((*after)["degraded"], true);
    EXPECT_EQ((*after)["done"], false);
    EXPECT_EQ((*after)["stream"], nullptr);
    EXPECT_EQ((*after)["status"], nullptr);
    const std::string reason = (*after)["degradedReason"].get<std::string>();
    EXPECT_TRUE(reason.starts_with("the hub at " + base + " is unreachable: ")) << reason;
  }
}

TEST(HubLlmPoll, ChecksTheJobIdBeforeAsking) {
  HubKit kit;
  kit.hub.on("GET", "/v1/operator/jobs/" + std::string(36, '-') + "/output",
             HubAnswer::json(200, {{"outputBase64", ""}}));
  for (const std::string& id : {job.substr(0, 35), job + "0", job.substr(0, 35) + "g",
                                job.substr(0, 35) + "/"}) {
    auto answer = wf::test::run_hub_command("hub_llm_poll", {{"jobId", id}, {"after", 0}});
    ASSERT_FALSE(answer.has_value()) << id;
    EXPECT_EQ(answer.error(), "the job id is not a uuid");
  }
  EXPECT_TRUE(kit.hub.requests().empty());
  auto hyphens =
      wf::test::run_hub_command("hub_llm_poll", {{"jobId", std::string(36, '-')}, {"after", 0}});
  ASSERT_TRUE(hyphens.has_value()) << hyphens.error();
  EXPECT_EQ((*hyphens)["done"], true);
  auto upper = wf::test::run_hub_command(
      "hub_llm_poll", {{"jobId", "0F8E1B2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B"}, {"after", 0}});
  ASSERT_TRUE(upper.has_value()) << upper.error();
}

}  // namespace
