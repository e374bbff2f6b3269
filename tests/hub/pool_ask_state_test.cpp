// What one ask gathers from its frames: the end marker, data that is not JSON, values that are
// not objects, finish reasons that stay until replaced, token counts, the extension in its
// forms, and the refusal that ends the ask.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/pool_ask_state.hpp"

namespace {

using wf::hub::PoolAskState;
using wf::json::Value;

// Feeds each data in order; gives the frames relayed.
std::vector<Value> feed(PoolAskState& state, const std::vector<std::string>& data) {
  // Holds only what `take` hands on, so its size can be smaller than `data`.
  std::vector<Value> out;
  for (const std::string& d : data) {
    auto frame = state.take(d);
    EXPECT_TRUE(frame.has_value()) << d;
    // `take` answers in two layers: the outer value is missing when the ask fails, the inner one
    // when the datum was accepted but gives nothing to relay. Both must be present before the
    // frame is read.
    if (frame && *frame) out.push_back(**frame);
  }
  return out;
}

TEST(PoolAskState, TheSummaryOfAPlainStream) {
  PoolAskState state;
  const auto frames = feed(state, {
      R"({"choices":[{"delta":{"content":"a"},"finish_reason":"stop"}],"zelph":"just text"})",
      R"({"choices":[{"delta":{"content":"b"},"finish_reason":null}],"usage":{"completion_tokens":-1}})",
      R"({"choices":[{"delta":{"content":7}}],"usage":{"completion_tokens":5}})",
      R"([1,2])", "not json", "42", R"({"choices":[]})", R"({"choices":["x"]})",
  });
  // Eight data go in and seven come out. Only `not json` is dropped; `[1,2]` and `42` are JSON, so
  // they are relayed and counted although they are not objects.
  EXPECT_EQ(frames.size(), 7u);
  EXPECT_FALSE(state.done());
  const Value summary = state.summary();
  // The text is `ab` because the content `7` is not a string. `stop` outlives both the null and
  // the missing finish reason, and the token count is the later 5, not the -1. An extension that
  // is plain text leaves every id null.
  EXPECT_EQ(summary, (Value{{"catalogId", nullptr}, {"custodyNote", nullptr},
                            {"finishReason", "stop"}, {"frames", 7}, {"groupId", nullptr},
                            {"jobId", nullptr}, {"modelDigest", nullptr},
                            {"outputDigest", nullptr}, {"promptCustody", nullptr},
                            {"refusal", nullptr}, {"refused", false}, {"routing", nullptr},
                            {"structuralVerificationOnly", true}, {"text", "ab"},
                            {"tokensGenerated", 5}, {"truncated", false}}));
}

TEST(PoolAskState, TheEndMarkerIsNeitherCountedNorRelayed) {
  PoolAskState state;
  auto marker = state.take("[DONE]");
  ASSERT_TRUE(marker.has_value());
  // Success with an empty inner value: the marker is no error, yet there is no frame to pass on.
  EXPECT_FALSE(marker->has_value());
  EXPECT_TRUE(state.done());
  EXPECT_EQ(state.summary()["frames"], 0);
}

TEST(PoolAskState, ARefusalEndsTheAskAndKeepsItsExtension) {
  PoolAskState state;
  feed(state, {R"({"zelph":{"jobId":"j1","groupId":{"n":1},"catalogId":false}})",
               R"({"choices":[{"finish_reason":"length"}]})",
               R"({"error":{"code":"gone","zelph":{"jobId":"j2"}}})"});
  EXPECT_TRUE(state.done());
  const Value summary = state.summary();
  EXPECT_EQ(summary["refused"], true);
  EXPECT_EQ(summary["refusal"], (Value{{"code", "gone"}, {"zelph", {{"jobId", "j2"}}}}));
  // The error's own extension takes the place of the earlier one as a whole. It names only
  // `jobId`, so `groupId` falls back to null instead of keeping `{"n":1}`.
  EXPECT_EQ(summary["jobId"], "j2");
  EXPECT_EQ(summary["groupId"], nullptr);
  // Comes from the finish reason `length` of the second frame, which the refusal does not clear.
  EXPECT_EQ(summary["truncated"], true);

  PoolAskState kept;
  // An error that is a plain string carries no extension, so the one from the first frame stays.
  // Its values keep their JSON types: an object for `groupId`, and `false`, not null, for
  // `catalogId`.
  feed(kept, {R"({"zelph":{"jobId":"j1","groupId":{"n":1},"catalogId":false}})",
              R"({"error":"plain words"})"});
  EXPECT_EQ(kept.summary()["jobId"], "j1");
  EXPECT_EQ(kept.summary()["groupId"], (Value{{"n", 1}}));
  EXPECT_EQ(kept.summary()["catalogId"], false);
  EXPECT_EQ(kept.summary()["refusal"], "plain words");
}

TEST(PoolAskState, TextPastItsBoundEndsTheAsk) {
  PoolAskState state;
  // Two pieces of 4 MiB make 8,388,608 bytes, which are still accepted, so the bound is inclusive.
  // The single `!` after them is the first byte too many.
  const std::string piece(4 * 1024 * 1024, 'w');
  const std::string frame = R"({"choices":[{"delta":{"content":")" + piece + R"("}}]})";
  ASSERT_TRUE(state.take(frame).has_value());
  ASSERT_TRUE(state.take(frame).has_value());
  auto over = state.take(R"({"choices":[{"delta":{"content":"!"}}]})");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "the answer exceeded the bounded text limit");
}

}  // namespace
