// Reading the availability stream's blocks and shaping the loops' readings, as tables.

#include "memberships/availability_readings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/availability_blocks.hpp"

namespace {

using wf::json::Value;
using namespace wf::memberships;

// Each row goes through the parser twice, once in its listed pieces and once byte by byte, and
// both runs must give the same data. That pins the rule that a block's content depends on the
// bytes alone, not on where the stream happens to be cut.
TEST(AvailabilityBlocks, BlocksAreCutAtBlankLinesWhateverTheLineEndsAndPiecesAcrossFeeds) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> data;
  };
  // In the joined row, "data: {" and "data:  }" give "{", a line feed and "}", so the white space
  // after the colon goes whatever its width. A block without a data line yields nothing, not an
  // empty string.
  const std::vector<Case> cases = {
      {"one data line", {"data: {\"a\":1}\n\n"}, {"{\"a\":1}"}},
      {"two data lines joined", {"data: {\ndata:  }\n\n"}, {"{\n}"}},
      {"carriage returns", {"data: 1\r\n\r\ndata: 2\r\n\r\n"}, {"1", "2"}},
      {"names, ids and comments only", {"event: ping\n\n: keep\n\nid: 4\nretry: 9\n\n"}, {}},
      {"split in the middle of a block", {"da", "ta: [", "1]\n", "\nrest"}, {"[1]"}},
      {"split between the two line feeds", {"data: 5\n", "\n"}, {"5"}},
      {"unicode white space after the colon", {"data:\u00a0\u2003x\n\n"}, {"x"}},
      {"split between the line feed and the carriage return", {"data: 6\n", "\r", "\n"}, {"6"}},
      {"split after the carriage return", {"data: 7\n\r", "\ndata: 8\n", "\n"}, {"7", "8"}},
      {"a carriage return that ends no blank line", {"data: 9\n\r", "x\n", "\n"}, {"9"}},
      {"a long line in short pieces", {"data: ", std::string(5000, 'a'), "\n", "\r\n"},
       {std::string(5000, 'a')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The parser keeps unfinished text between feeds, so a row needs a fresh one. The row ending
    // in "rest" leaves such text behind, and it would otherwise run into the next row's first
    // block.
    wf::hub::AvailabilityBlocks blocks;
    std::vector<std::string> seen;
    for (const auto& piece : c.pieces) {
      auto complete = blocks.feed(piece);
      ASSERT_TRUE(complete);
      seen.insert(seen.end(), complete->begin(), complete->end());
    }
    EXPECT_EQ(seen, c.data);
    // The same bytes one at a time read the same blocks.
    wf::hub::AvailabilityBlocks bytewise;
    std::vector<std::string> one_by_one;
    for (const auto& piece : c.pieces) {
      for (char byte : piece) {
        // The view points at the loop's own copy of one byte, gone after this pass, so the parser
        // has to keep its own copy of whatever it holds back.
        auto complete = bytewise.feed(std::string_view(&byte, 1));
        ASSERT_TRUE(complete);
        one_by_one.insert(one_by_one.end(), complete->begin(), complete->end());
      }
    }
    EXPECT_EQ(one_by_one, c.data);
  }
}

TEST(AvailabilityBlocks, MoreThanAMebibyteUnconsumedBreaksTheStream) {
  wf::hub::AvailabilityBlocks blocks;
  // The limit is inclusive: exactly that many bytes without a blank line are still held, and one
  // byte more makes the feed fail.
  EXPECT_TRUE(blocks.feed(std::string(wf::hub::availability_pending_limit, 'x')));
  EXPECT_FALSE(blocks.feed("y"));
}

TEST(AvailabilityReadings, GuestAnswersAndHubStatisticsAreShapedAsTheLoopsEmitThem) {
  struct Case {
    const char* name;
    // Guest and hub answers go through different shaping functions with one signature, which lets
    // a single table drive both.
    AvailabilityReading (*shape)(const Value&);
    Value answer;
    std::optional<Value> body;
    // Body and error are separate optionals. When both are absent, the source had nothing to
    // report, which is not a failure. An empty string is still an error, as the refusal with an
    // empty code shows.
    std::optional<std::string> error;
  };
  // A guest reading ends with granularity 5 even where the daemon said 60, while the hub's own 10
  // is kept and 30 only fills a gap. For a guest, "at" is copied to "generatedAt" only if that is
  // missing: "T" is copied, but an existing "G" stays.
  const std::vector<Case> cases = {
      {"guest at becomes generatedAt, granularity 5", &guest_reading,
       Value{{"status", "ok"}, {"availability", {{"at", "T"}, {"granularitySeconds", 60}}}},
       Value{{"at", "T"}, {"generatedAt", "T"}, {"granularitySeconds", 5}}, std::nullopt},
      {"guest keeps its own generatedAt", &guest_reading,
       Value{{"status", "ok"}, {"availability", {{"at", "T"}, {"generatedAt", "G"}}}},
       Value{{"at", "T"}, {"generatedAt", "G"}, {"granularitySeconds", 5}}, std::nullopt},
      {"guest refusal with an empty code", &guest_reading, Value{{"status", "no"}, {"code", ""}},
       std::nullopt, ""},
      {"guest answer that is not an object", &guest_reading, Value::array(), std::nullopt,
       "the membership's daemon refused the reading"},
      {"guest without availability", &guest_reading, Value{{"status", "ok"}}, std::nullopt,
       std::nullopt},
      {"guest availability of the wrong kind", &guest_reading,
       Value{{"status", "ok"}, {"availability", 3}}, std::nullopt,
       "the pool's reading was not an object"},
      {"hub generatedAt and the 30 s default", &aggregate_reading,
       Value{{"availability", {{"gpus", 1}}}, {"generatedAt", "G"}},
       Value{{"generatedAt", "G"}, {"gpus", 1}, {"granularitySeconds", 30}}, std::nullopt},
      {"hub granularity taken", &aggregate_reading,
       Value{{"availability", Value::object()}, {"granularitySeconds", 10}},
       Value{{"granularitySeconds", 10}}, std::nullopt},
      {"hub without availability", &aggregate_reading, Value{{"nodes", 1}}, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AvailabilityReading reading = c.shape(c.answer);
    EXPECT_EQ(reading.body, c.body);
    EXPECT_EQ(reading.error, c.error);
  }
}

TEST(AvailabilityReadings, ThePayloadAndTheIdRule) {
  // A failed reading still carries a "body" member, set to null, so the payload has the same
  // members whether or not the reading worked.
  EXPECT_EQ(availability_payload("home", AvailabilityReading::failed("x"), "2026-01-01T00:00:00Z"),
            (Value{{"at", "2026-01-01T00:00:00Z"},
                   {"body", nullptr},
                   {"error", "x"},
                   {"membershipId", "home"}}));
  // The last good id is 32 characters long and the last bad one 33, which fixes the upper limit.
  // The other rows require a lowercase first letter and refuse capitals, underscores and dots,
  // while digits and hyphens may follow.
  for (const char* good :
       {"home", "guest-0a1b2c3d", "public", "a", "abcdefghijklmnopqrstuvwxyz012345"}) {
    EXPECT_TRUE(valid_subscription_id(good)) << good;
  }
  for (const char* bad :
       {"", "Home", "1abc", "-abc", "abcdefghijklmnopqrstuvwxyz0123456", "a_b", "a.b"}) {
    EXPECT_FALSE(valid_subscription_id(bad)) << bad;
  }
}

}  // namespace
