// The stand-in pool's chat jobs through the application's own ask command (wendlefax-invoke):
// a Home ask comes back whole, with the stand-in's routing, and a poll of an unknown job is
// refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/control_client.hpp"
#include "core/json_text.hpp"
#include "standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;

class StandinChatTest : public wf::test::StandinPoolFixture {};

TEST_F(StandinChatTest, AHomeAskComesBackWholeWithTheStandinsRouting) {
  const Value args{{"askId", "a-1"},
                   {"prompt", "what is a pool?"},
                   {"maxTokens", 512},
                   {"collections", Value::array({"notes"})},
                   {"modelDigest", nullptr}};
  // The arguments travel as one compact JSON text in a single command-line argument.
  auto run = wf::test::run_invoke({"home_ask", wf::json::compact(args)});
  ASSERT_EQ(run.status, 0) << run.err;
  // However many frames the answer was streamed in, the program prints a single line for it.
  ASSERT_EQ(run.lines.size(), 1u) << run.err;
  auto parsed = wf::json::parse(run.lines.front());
  ASSERT_TRUE(parsed) << run.lines.front();
  // This refers into the parsed document, which must outlive it.
  const Value& answer = (*parsed)["ok"];
  EXPECT_EQ(answer["refused"], false) << parsed->dump();
  EXPECT_EQ(answer["finishReason"], "stop");
  EXPECT_EQ(answer["membershipId"], "home");
  EXPECT_NE(answer["text"].get<std::string>().find("what is a pool?"), std::string::npos);
  // The count follows from the request, whose collections array holds one name, "notes".
  EXPECT_NE(answer["text"].get<std::string>().find("1 collection(s)"), std::string::npos);
  EXPECT_EQ(answer["routing"]["requested"], "pool/auto");
  // At least four frames must have arrived, so an answer delivered in one piece would fail here.
  EXPECT_GT(answer["frames"].get<int>(), 3);
}

TEST_F(StandinChatTest, APollOfAnUnknownJobIsRefusedAndTheReadingIsOk) {
  // This test speaks to the control socket directly instead of running the program.
  Value poll = wf::agent::control_request("consume-chat-poll");
  poll["consume"] = Value{{"after", 0}, {"jobId", "nope"}};
  auto refused = wf::agent::control_request_at(socket, poll, wf::agent::Timeout::secs(5));
  // A refusal is still a delivered reply: this checks only that the exchange worked, and the
  // refusal itself is in the code field.
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ((*refused)["code"], "unknown_job");
  // Asked after the refusal, this also shows that the pool still answers once it has turned a
  // request down.
  auto reading = wf::agent::control_request_at(
      socket, wf::agent::control_request("pool-availability"), wf::agent::Timeout::secs(5));
  ASSERT_TRUE(reading) << reading.error();
  EXPECT_EQ((*reading)["status"], "ok");
  EXPECT_TRUE((*reading)["availability"].contains("at"));
}

}  // namespace
