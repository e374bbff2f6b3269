// hub_credits and hub_daily_usage as the page calls them (through the hub's command table),
// against the stand-in hub over TLS: the requests they send, the checks made before sending,
// and the bounds of their answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/commands.hpp"
#include "hub/credit_views.hpp"
#include "hub/hub_requests.hpp"
#include "support/hub_home.hpp"
#include "support/table_command.hpp"

namespace {

using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubKit;

const std::string credits_credential(wf::test::test_credential);
const std::string pool_id(wf::test::test_pool_id);
const std::string usage_path = "/v1/operator/pools/" + pool_id + "/daily-usage";
const std::string app_usage_path = "/v1/operator/pools/" + pool_id + "/daily-app-usage";

wf::Result<Value> run(const char* name, const Value& args = Value::object()) {
  return wf::test::run_table_command(wf::hub::hub_commands(), name, args);
}

Value usage_args(Value extra = Value::object()) {
  Value args{{"poolId", pool_id}, {"day", "2024-02-29"}};
  for (auto& [key, value] : extra.items()) args[key] = value;
  return args;
}

TEST(Credits, AsksForThePoolAndAddsWhereItCameFrom) {
  HubKit kit(wf::test::HubHomeVia::pool_record);
  const Value ledger{{"balance", 1200}, {"schema", "zelph.operator-credits/1"}};
  kit.hub.on_sequence("GET", "/v1/operator/credits",
                      {HubAnswer::json(200, ledger), HubAnswer::json(404, {{"code", "x"}})});
  auto answer = run("hub_credits");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, (Value{{"body", ledger},
                            {"httpStatus", 200},
                            {"hubUrl", kit.configured_url},
                            {"poolId", pool_id}}));
  auto missing = run("hub_credits");
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_EQ((*missing)["httpStatus"], 404);

  auto requests = kit.hub.requests("/v1/operator/credits");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1/operator/credits?poolId=" + pool_id);
  EXPECT_EQ(requests[0].header_values("Authorization"),
            std::vector<std::string>{"Bearer " + credits_credential});
}

TEST(Credits, ATargetWithoutAPoolSendsNothing) {
  HubKit kit;
  wf::test::HubHomeLayout layout{kit.hub.url(), kit.ca.pem()};
  layout.pool_id.reset();
  wf::test::write_hub_home(kit.home, layout, wf::test::HubHomeVia::variable);
  auto answer = run("hub_credits");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "the hub configuration names no pool yet");
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(Credits, TheLargeBoundOfAuthenticatedGetHolds) {
  HubKit kit;
  kit.hub.on_sequence("GET", "/v1/operator/credits",
                      {HubAnswer::sized_json(200, 4194304), HubAnswer::sized_json(200, 4194305)});
  EXPECT_TRUE(run("hub_credits").has_value());
  EXPECT_EQ(run("hub_credits").error(), "the hub response exceeds the bounded limit");
}

TEST(DailyUsage, SendsTheDayTheLimitAndTheCursorOfEitherReport) {
  HubKit kit(wf::test::HubHomeVia::pool_record);
  const Value page{{"rows", Value::array()}, {"nextCursor", nullptr}};
  kit.hub.on("GET", usage_path, HubAnswer::json(200, page));
  kit.hub.on("GET", app_usage_path, HubAnswer::json(404, {{"code", "unknown_pool"}}));

  auto pool = run("hub_daily_usage", usage_args({{"report", nullptr}}));
  ASSERT_TRUE(pool.has_value()) << pool.error();
  EXPECT_EQ(*pool, (Value{{"body", page},
                          {"httpStatus", 200},
                          {"hubUrl", kit.configured_url},
                          {"poolId", pool_id}}));
  const std::string cursor = "a b&c=d/é+" + std::string(119, 'x');  // 130 bytes
  ASSERT_EQ(cursor.size(), 130u);
  auto app = run("hub_daily_usage", usage_args({{"report", "app"}, {"cursor", cursor}}));
  ASSERT_TRUE(app.has_value()) << app.error();
  EXPECT_EQ((*app)["httpStatus"], 404);
  EXPECT_EQ((*app)["body"]["code"], "unknown_pool");

  auto first = kit.hub.requests(usage_path);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].method, "GET");
  EXPECT_EQ(first[0].target, usage_path + "?day=2024-02-29&limit=50");
  EXPECT_EQ(first[0].header_values("Authorization"),
            std::vector<std::string>{"Bearer " + credits_credential});
  auto second = kit.hub.requests(app_usage_path);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].target, app_usage_path +
                                  "?day=2024-02-29&limit=50&cursor=a+b%26c%3Dd%2F%C3%A9%2B" +
                                  std::string(119, 'x'));
}

TEST(DailyUsage, ArgumentsAreCheckedInOrderBeforeAnythingIsSent) {
  HubKit kit;
  kit.hub.otherwise(HubAnswer::json(200, Value::object()));
  const std::string upper_pool = "0B9F8E36-5D0C-4F7E-9A51-2A7C3F1E6D40";
  struct Case {
    Value args;
    const char* text;
  };
  const std::vector<Case> cases{
      {usage_args({{"report", "daily-app-usage"}}), "the daily usage report selector is invalid"},
      {usage_args({{"report", "App"}, {"day", "bad"}}),
       "the daily usage report selector is invalid"},
      {usage_args({{"poolId", upper_pool}}), "daily usage does not match the configured pool"},
      {usage_args({{"poolId", "1b9f8e36-5d0c-4f7e-9a51-2a7c3f1e6d40"}}),
       "daily usage does not match the configured pool"},
      {usage_args({{"poolId", "0b9f8e365d0c-4f7e-9a51-2a7c3f1e6d40-"}}),
       "daily usage does not match the configured pool"},
      {usage_args({{"day", "2023-02-29"}}), "choose a real UTC day in YYYY-MM-DD form"},
      {usage_args({{"day", "2024-1-01"}, {"cursor", ""}}),
       "choose a real UTC day in YYYY-MM-DD form"},
      {usage_args({{"cursor", ""}}), "the daily usage page cursor is invalid"},
      {usage_args({{"cursor", std::string(101, 'c')}}), "the daily usage page cursor is invalid"},
      {usage_args({{"report", "app"}, {"cursor", std::string(131, 'c')}}),
       "the daily usage page cursor is invalid"},
  };
  for (const auto& c : cases) {
    auto answer = run("hub_daily_usage", c.args);
    ASSERT_FALSE(answer.has_value()) << c.args.dump();
    EXPECT_EQ(answer.error(), c.text) << c.args.dump();
  }
  EXPECT_TRUE(kit.hub.requests().empty());

  EXPECT_TRUE(run("hub_daily_usage", usage_args({{"cursor", std::string(100, 'c')}})).has_value());
  EXPECT_TRUE(
      run("hub_daily_usage", usage_args({{"report", "app"}, {"cursor", std::string(101, 'c')}}))
          .has_value());
  auto wrong_type = run("hub_daily_usage", usage_args({{"day", 20240229}}));
  ASSERT_FALSE(wrong_type.has_value());
  EXPECT_TRUE(wrong_type.error().starts_with("invalid args `day` for command `hub_daily_usage`"))
      << wrong_type.error();
}

TEST(DailyUsage, RealDaysOnly) {
  for (const char* day : {"2024-02-29", "2000-02-29", "0001-01-01", "2023-12-31", "2024-04-30"}) {
    EXPECT_TRUE(wf::hub::is_utc_day(day)) << day;
  }
  for (const char* day : {"2023-02-29", "1900-02-29", "2024-13-01", "2024-00-10", "2024-04-31",
                          "0000-01-01", "2024-1-01", "2024-01-00", "2024/01/01", "2024-01-1a",
                          "+024-01-01", "2024-01-011"}) {
    EXPECT_FALSE(wf::hub::is_utc_day(day)) << day;
  }
}

TEST(DailyUsage, TheBodyIsBoundedAtOneMebibyteAndMustBeJson) {
  HubKit kit;
  kit.hub.on_sequence("GET", usage_path,
                      {HubAnswer::sized_json(200, 1048576),
                       HubAnswer::sized_json(200, 1048577).chunked(),
                       HubAnswer::text(502, "<html>bad gateway</html>", "text/html"),
                       HubAnswer::json(200, Value::object()).truncated(4096)});
  EXPECT_TRUE(run("hub_daily_usage", usage_args()).has_value());
  EXPECT_EQ(run("hub_daily_usage", usage_args()).error(),
            "the daily usage response exceeds the bounded limit");
  EXPECT_EQ(run("hub_daily_usage", usage_args()).error(), "the daily usage response was not JSON");
  EXPECT_EQ(run("hub_daily_usage", usage_args()).error(), "the daily usage body could not be read");
}

TEST(DailyUsage, AJoinedDeviceIsToldWhereTheViewLivesAfterTheArgumentChecks) {
  HubKit kit;
  wf::test::write_joined_device(kit.home, kit.hub.url(), kit.ca.pem(), pool_id);
  auto valid = run("hub_daily_usage", usage_args());
  ASSERT_FALSE(valid.has_value());
  EXPECT_EQ(valid.error(), wf::hub::operator_views_elsewhere);
  auto bad_day = run("hub_daily_usage", usage_args({{"day", "2024-02-30"}}));
  ASSERT_FALSE(bad_day.has_value());
  EXPECT_EQ(bad_day.error(), "choose a real UTC day in YYYY-MM-DD form");
  auto credits = run("hub_credits");
  ASSERT_FALSE(credits.has_value());
  EXPECT_EQ(credits.error(), wf::hub::operator_views_elsewhere);
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(DailyUsage, AHubUrlThatDoesNotMakeAUrlIsRefusedAndADownHubIsUnreachable) {
  HubKit kit;
  wf::test::HubHomeLayout layout{"https://[broken", kit.ca.pem()};
  wf::test::write_hub_home(kit.home, layout, wf::test::HubHomeVia::variable);
  auto broken = run("hub_daily_usage", usage_args());
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), "the configured hub URL is invalid");

  const std::string down = "https://localhost:1/";
  layout.control_plane_url = down;
  wf::test::write_hub_home(kit.home, layout, wf::test::HubHomeVia::variable);
  auto unreachable = run("hub_daily_usage", usage_args());
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_TRUE(unreachable.error().starts_with("the hub at " + down + " is unreachable: "))
      << unreachable.error();
  EXPECT_EQ(unreachable.error().find(credits_credential), std::string::npos);
}

}  // namespace
