// The nearby host's status lines and what each does to the host's state, the state's JSON
// form, and the roster answer's list of nodes with its refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memberships/nearby_host_state.hpp"
#include "memberships/nearby_reading.hpp"

namespace {

using namespace wf::memberships;
using wf::json::Value;

// Folds the lines, in order, over a default state, so a test's last line is judged against what
// the earlier ones left behind. Each line is applied at the current time, which is why the tests
// check that a delivery time is present and not what it is.
NearbyHostState after(const std::vector<std::string>& lines) {
  NearbyHostState state;
  for (const auto& line : lines) apply_host_line(state, line, NearbyClock::now());
  return state;
}

// Fills digits, expiry and budget at once, so that a later line's effect shows as a value that
// stays or goes.
constexpr const char* hosting =
    R"({"digits":"042917","expiresAt":"2026-12-17T19:00:00Z","failureBudget":5,"status":"hosting"})";

TEST(NearbyLines, HostingTakesItsDigitsOnlyWhenTheyAreSixAsciiDigits) {
  struct Row {
    const char* digits;  // as JSON text
    Value expected;
  };
  // The bare 42917 is refused for being a number, not for its length alone. The last row holds six
  // full-width digits, 18 bytes in UTF-8: a check that counted characters and accepted Unicode
  // digits would let them through.
  const std::vector<Row> rows = {
      {R"("042917")", "042917"},      {R"("04291")", nullptr}, {R"("0429175")", nullptr},
      {R"("04291a")", nullptr},       {R"(42917)", nullptr},   {R"(null)", nullptr},
      {R"("０４２９１７")", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.digits);
    // The row is spliced in as raw JSON, so its quotes decide whether the reader sees a string, a
    // number or null.
    auto state = after({std::string(R"({"status":"hosting","digits":)") + row.digits + "}"});
    // Refused digits cost the line nothing else: the status is still taken.
    EXPECT_EQ(state.status, "hosting");
    EXPECT_EQ(host_state_json(state)["digits"], row.expected);
    EXPECT_EQ(host_state_json(state)["failureBudget"], nullptr);
    EXPECT_EQ(host_state_json(state)["expiresAt"], nullptr);
  }
}

TEST(NearbyLines, AttemptCountsAreTakenOnlyAsWholeNonNegativeNumbers) {
  struct Row {
    const char* value;
    std::uint64_t expected;
  };
  // An expected 2 means the value was refused and the earlier count stood. 3e0 equals three but is
  // written as a floating-point number, so it is refused; the last row is 2^64 - 1, which a detour
  // through a signed integer or a double would spoil.
  const std::vector<Row> rows = {{"3", 3},   {"-1", 2},
                                 {"2.5", 2}, {"\"3\"", 2},
                                 {"3e0", 2}, {"18446744073709551615", 18446744073709551615ull}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    // Starting from 2 and not from 0 tells an ignored value apart from one that reset the count.
    auto state =
        after({hosting, R"({"status":"attempt-failed","failedAttempts":2})",
               std::string(R"({"status":"attempt-failed","failedAttempts":)") + row.value + "}"});
    EXPECT_EQ(state.failed_attempts, row.expected);
    // A failed attempt changes the count but is not stored as the status.
    EXPECT_EQ(state.status, "hosting");
  }
}

TEST(NearbyLines, FinalWordsClearTheDigitsAndAHostingLineMakesItHostingAgain) {
  auto state = after({hosting, R"({"status":"delivered"})"});
  EXPECT_EQ(state.status, "delivered");
  EXPECT_FALSE(state.digits.has_value());
  ASSERT_TRUE(state.delivered_at.has_value());
  EXPECT_EQ(state.expires_at, "2026-12-17T19:00:00Z") << "kept through a final word";
  EXPECT_EQ(state.failure_budget, 5u);

  // One final word may replace another: expired takes over from delivered.
  state = after({hosting, R"({"status":"delivered"})", R"({"status":"expired"})"});
  EXPECT_EQ(state.status, "expired");
  // Burned cleared the digits, so the 042917 seen afterwards comes from the second hosting line.
  state = after({hosting, R"({"status":"burned"})", hosting});
  EXPECT_EQ(state.status, "hosting");
  EXPECT_EQ(state.digits, "042917");
  for (const char* word : {"expired", "burned", "stopped", "failed"}) {
    auto ended = after({hosting, std::string(R"({"status":")") + word + "\"}"});
    EXPECT_EQ(ended.status, word);
    EXPECT_FALSE(ended.digits.has_value());
    EXPECT_FALSE(ended.delivered_at.has_value());
    EXPECT_TRUE(final_status(word));
  }
  // An empty or unknown word is not final either, just like the two live statuses.
  for (const char* word : {"starting", "hosting", "", "idle"}) EXPECT_FALSE(final_status(word));
}

TEST(NearbyLines, LinesThatMeanNothingLeaveTheStateAlone) {
  // The digits without a status must not replace 042917. In the line with two statuses, a reader
  // that kept the last one would move to failed, so a repeated key has to void the whole line.
  for (const char* line : {"", "not json", "[1,2]", R"({"digits":"123456"})", R"({"status":7})",
                           R"({"status":"celebrating"})",
                           R"({"status":"hosting","status":"failed"})", R"("hosting")"}) {
    SCOPED_TRACE(line);
    auto state = after({hosting, line});
    EXPECT_EQ(state.status, "hosting");
    EXPECT_EQ(state.digits, "042917");
  }
}

TEST(NearbyLines, TheJsonFormHasExactlyItsSixKeys) {
  // In a fresh state the count is 0 while the values not yet heard of are null.
  EXPECT_EQ(host_state_json(NearbyHostState{}), (Value{{"digits", nullptr},
                                                       {"expiresAt", nullptr},
                                                       {"failedAttempts", 0},
                                                       {"failureBudget", nullptr},
                                                       {"status", "starting"},
                                                       {"words", nullptr}}));
  // Comparing the text as well pins the key order and the absence of spaces, which comparing
  // values would not.
  EXPECT_EQ(wf::json::compact(host_state_json(after({hosting}))),
            R"({"digits":"042917","expiresAt":"2026-12-17T19:00:00Z","failedAttempts":0,)"
            R"("failureBudget":5,"status":"hosting","words":null})");
}

TEST(NearbyRoster, TheListOfNodesOrWhyThereIsNone) {
  // Mixes two usable nodes with a bare number and a node whose id is a number. The roster must
  // hand on all four untouched; picking out the ids is a separate step.
  const Value nodes = Value::array({Value{{"id", "a"}}, 7, Value{{"id", 3}}, Value{{"id", "b"}}});
  struct Row {
    Value answer;
    std::string error;  // empty: the nodes
  };
  // The status is judged before the body, so 503 fails even with a good list. 0 is reported as a
  // number, but -1, 200.0, "200" and a missing status all count as no answer: the status must be a
  // non-negative integer.
  const std::vector<Row> rows = {
      {{{"httpStatus", 200}, {"body", {{"nodes", nodes}}}}, ""},
      {{{"httpStatus", 200}, {"body", {{"nodes", "many"}}}},
       "the hub's node roster carried no list of nodes"},
      {{{"httpStatus", 200}, {"body", Value::array()}},
       "the hub's node roster carried no list of nodes"},
      {{{"httpStatus", 200}}, "the hub's node roster carried no list of nodes"},
      {{{"httpStatus", 503}, {"body", {{"nodes", nodes}}}},
       "the hub's node roster was not read: it answered 503"},
      {{{"httpStatus", 0}}, "the hub's node roster was not read: it answered 0"},
      {{{"httpStatus", -1}}, "the hub's node roster was not read: it answered nothing"},
      {{{"httpStatus", 200.0}}, "the hub's node roster was not read: it answered nothing"},
      {{{"httpStatus", "200"}}, "the hub's node roster was not read: it answered nothing"},
      {{{"body", {{"nodes", nodes}}}}, "the hub's node roster was not read: it answered nothing"},
      {Value::array(), "the hub's node roster was not read: it answered nothing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer.dump());
    auto got = nearby_roster_nodes(row.answer);
    if (row.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, nodes);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), row.error);
    }
  }
  // The entry 7 and the node with id 3 are passed over without failing the rest.
  EXPECT_EQ(roster_node_ids(nodes), (std::set<std::string>{"a", "b"}));
}

}  // namespace
