// The screen-approval commands of this build: every argument record decoded in full, and the
// one answer each gives, through the grants command table.

#include <gtest/gtest.h>

#include <string>

#include "core/json_text.hpp"
#include "grants/commands.hpp"
#include "support/table_command.hpp"

namespace {

using wf::json::Value;

Value allowance() {
  return {{"rateLimitPerMinute", 2},
          {"dailyCompletionTokenBudget", 500},
          {"dailyJobBudget", 3},
          {"lifetimeSeconds", 3600}};
}

struct Case {
  const char* what;
  const char* command;
  Value args;
  // The answer, or the error text when `error` is set.
  Value answer;
  std::string error;
};

const Value unavailable{{"kind", "unavailable"}, {"code", "unavailable"}};
const std::string prepare_mismatch =
    "invalid args `input` for command `screen_approval_prepare`: data did not match any variant "
    "of untagged enum PrepareRequest";

std::vector<Case> cases() {
  Value input{{"ceremonyId", "c"}, {"code", "123456"}, {"allowance", allowance()}};
  Value extra = input;
  extra["allowance"]["burst"] = 1;
  Value renew = input;
  renew["action"] = "renew";
  renew["predecessorId"] = "p";
  Value refresh = renew;
  refresh["action"] = "refresh";
  Value zeros = input;
  for (auto& [key, value] : zeros["allowance"].items()) value = 0;
  std::vector<Case> out{
      {"availability is false", "screen_approval_available", Value::object(), false, ""},
      {"the list is unavailable", "screen_approval_list", Value::object(), unavailable, ""},
      {"a full prepare", "screen_approval_prepare", {{"input", input}}, unavailable, ""},
      {"a fifth allowance key", "screen_approval_prepare", {{"input", extra}}, nullptr,
       prepare_mismatch},
      {"limits of zero", "screen_approval_prepare", {{"input", zeros}}, unavailable, ""},
      {"a renewal", "screen_approval_prepare", {{"input", renew}}, unavailable, ""},
      {"a renewal with another word", "screen_approval_prepare", {{"input", refresh}}, nullptr,
       prepare_mismatch},
      {"the array form", "screen_approval_prepare",
       {{"input", Value::array({"c", "123456", Value::array({1, 2, 3, 4})})}}, unavailable, ""},
      {"a removal", "screen_approval_prepare_revoke", {{"input", {{"credentialId", "x"}}}},
       unavailable, ""},
      {"a removal with a label", "screen_approval_prepare_revoke",
       {{"input", {{"credentialId", "x"}, {"label", "y"}}}}, nullptr,
       "invalid args `input` for command `screen_approval_prepare_revoke`: unknown field "
       "`label`, expected `credentialId`"},
      {"a cancel", "screen_approval_cancel", {{"handle", "anything"}}, nullptr, "unavailable"},
      {"a cancel of a number", "screen_approval_cancel", {{"handle", 5}}, nullptr,
       "invalid args `handle` for command `screen_approval_cancel`: invalid type: integer `5`, "
       "expected a string"},
      {"a confirm", "screen_approval_confirm", {{"handle", "h"}},
       Value{{"kind", "refused"}, {"code", "unavailable"}}, ""},
      {"a show", "screen_join_offer", {{"input", {{"action", "show"}}}}, unavailable, ""},
      {"a show with an offer", "screen_join_offer",
       {{"input", {{"action", "show"}, {"offerId", "x"}}}}, nullptr,
       "invalid args `input` for command `screen_join_offer`: unknown field `offerId`, there are "
       "no fields"},
      {"a read without an offer", "screen_join_offer", {{"input", {{"action", "read"}}}}, nullptr,
       "invalid args `input` for command `screen_join_offer`: missing field `offerId`"},
      {"a withdraw", "screen_join_offer", {{"input", {{"action", "withdraw"}, {"offerId", "x"}}}},
       unavailable, ""},
      {"another action", "screen_join_offer", {{"input", {{"action", "scan"}}}}, nullptr,
       "invalid args `input` for command `screen_join_offer`: unknown variant `scan`, expected "
       "one of `show`, `read`, `withdraw`"},
  };
  for (Value bad : {Value(-1), Value(1.5), Value(4294967296ULL)}) {
    Value one = input;
    one["allowance"]["rateLimitPerMinute"] = bad;
    out.push_back({"a limit out of type", "screen_approval_prepare", {{"input", one}}, nullptr,
                   prepare_mismatch});
  }
  return out;
}

TEST(ScreenApproval, DecodeTable) {
  for (const auto& c : cases()) {
    auto got = wf::test::run_table_command(wf::grants::grants_commands(), c.command, c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.what << ": " << got.error();
      EXPECT_EQ(*got, c.answer) << c.what;
    } else {
      ASSERT_FALSE(got) << c.what << ": " << got->dump();
      EXPECT_EQ(got.error(), c.error) << c.what;
    }
  }
}

TEST(ScreenApproval, MissingArgumentsAreTheBridgesRefusal) {
  auto got = wf::test::run_table_command(wf::grants::grants_commands(), "screen_approval_prepare",
                                         Value::object());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "invalid args `input` for command `screen_approval_prepare`: command "
            "screen_approval_prepare missing required key input");
}

}  // namespace
