// The message courier's settings on the pool hub's operator API, against the tests' fake hub
// over HTTPS: the path of the configured pool, the PUT body, the bounds that keep a request
// from being sent, a missing pool, a device without the hub's credential, and any hub status
// passed through as data.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "hub/hub_requests.hpp"
#include "social/commands.hpp"
#include "support/hub_home.hpp"
#include "support/table_command.hpp"

namespace {

using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubKit;

// Runs the two courier commands through the social command table and checks both ends: the value a
// command returns and the requests the fake hub recorded. A test builds a HubKit, scripts the
// hub's answer for courier_path, runs the command and only then reads the requests. A hub status,
// even 404 or 409, comes back as a value beside the body. Errors are left for arguments out of
// range, an oversized body, and a missing pool or credential.
const std::string pool_id(wf::test::test_pool_id);
// Must stay below pool_id, because objects at namespace scope in one file are initialized in the
// order they are written.
const std::string courier_path = "/v1/operator/pools/" + pool_id + "/message-courier";

// The unsigned parameters can carry a number one past the upper bounds but not a negative one, so
// the -1 case further down writes its object by hand.
Value write_args(std::uint64_t budget, std::uint64_t retention) {
  return {{"budgetBytes", budget}, {"retentionSeconds", retention}};
}

TEST(Courier, ReadsTheConfiguredPoolsCourierAndPassesAnyStatusThrough) {
  HubKit kit(wf::test::HubHomeVia::pool_record);
  const Value settings = {{"budgetBytes", 1048576}, {"usedBytes", 0}, {"retentionSeconds", 86400}};
  // The answers are handed out in order, so the first read gets the 200 and the second the 404.
  kit.hub.on_sequence("GET", courier_path,
                      {HubAnswer::json(200, settings), HubAnswer::json(404, {{"code", "unknown_pool"}})});

  auto got = wf::test::run_social_command("messages_courier_read");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (Value{{"body", settings}, {"httpStatus", 200}}));
  auto missing = wf::test::run_social_command("messages_courier_read");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(*missing, (Value{{"body", {{"code", "unknown_pool"}}}, {"httpStatus", 404}}));

  auto requests = kit.hub.requests(courier_path);
  // Exactly two requests for two commands also shows that the 404 is not retried.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header_values("Authorization"),
            std::vector<std::string>{"Bearer " + std::string(wf::test::test_credential)});
}

TEST(Courier, TheReadIsBoundedAtFourMebibytes) {
  HubKit kit;
  // Four mebibytes are 4 * 1024 * 1024 = 4194304 bytes. That size passes and one byte more fails;
  // both answers carry status 200, so only the size tells them apart.
  kit.hub.on_sequence("GET", courier_path,
                      {HubAnswer::sized_json(200, 4194304), HubAnswer::sized_json(200, 4194305)});
  EXPECT_TRUE(wf::test::run_social_command("messages_courier_read"));
  auto over = wf::test::run_social_command("messages_courier_read");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "the hub response exceeds the bounded limit");
}

TEST(Courier, WritesWithPutAndTheTwoNumbers) {
  HubKit kit;
  kit.hub.on("PUT", courier_path, HubAnswer::json(200, {{"courierDisabled", true}, {"budgetBytes", 0}}));
  auto got = wf::test::run_social_command("messages_courier_write", write_args(0, 3600));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["httpStatus"], 200);
  EXPECT_EQ((*got)["body"]["courierDisabled"], true);
  auto requests = kit.hub.requests(courier_path);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  auto body = wf::json::parse(requests[0].body);
  ASSERT_TRUE(body);
  // Comparing the whole object also fails on an extra key in the body.
  EXPECT_EQ(*body, (Value{{"budgetBytes", 0}, {"retentionSeconds", 3600}}));

  // From here the same path answers 409. The next call uses both upper bounds, 2^40 bytes and 30 *
  // 86400 = 2592000 seconds, and seeing the 409 proves that they were sent.
  kit.hub.on("PUT", courier_path, HubAnswer::json(409, {{"code", "busy"}}));
  auto refused =
      wf::test::run_social_command("messages_courier_write", write_args(1099511627776ULL, 2592000));
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ((*refused)["httpStatus"], 409);
}

TEST(Courier, BoundsAreCheckedBeforeAnythingIsSent) {
  HubKit kit;
  kit.hub.otherwise(HubAnswer::json(200, Value::object()));
  const std::string budget = "the courier budget is 0 through 1 TiB";
  const std::string retention = "the courier retention is one hour through thirty days";
  struct Case {
    Value args;
    const char* error;
  };
  // The first three rows miss a bound by one. The fourth breaks both and expects the budget's
  // error, so the budget is checked first. The last two already fail while the arguments are
  // decoded.
  const std::vector<Case> cases = {
      {write_args(1099511627777ULL, 3600), budget.c_str()},
      {write_args(0, 3599), retention.c_str()},
      {write_args(0, 2592001), retention.c_str()},
      {write_args(1099511627777ULL, 1), budget.c_str()},
      {{{"budgetBytes", -1}, {"retentionSeconds", 3600}},
       "invalid args `budgetBytes` for command `messages_courier_write`: invalid value: integer "
       "`-1`, expected u64"},
      {{{"budgetBytes", 0}}, "invalid args `retentionSeconds` for command "
                              "`messages_courier_write`: command messages_courier_write missing "
                              "required key retentionSeconds"},
  };
  for (const auto& c : cases) {
    auto got = wf::test::run_social_command("messages_courier_write", c.args);
    ASSERT_FALSE(got) << c.args.dump();
    EXPECT_EQ(got.error(), c.error);
  }
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(Courier, WithoutAPoolOrWithoutTheHubNothingIsSent) {
  HubKit kit;
  wf::test::HubHomeLayout layout{kit.hub.url(), kit.ca.pem()};
  // The hub's address and certificate stay in the layout, so the missing pool is what stops the
  // commands.
  layout.pool_id.reset();
  wf::test::write_hub_home(kit.home, layout, wf::test::HubHomeVia::variable);
  for (auto [name, args] : {std::pair<const char*, Value>{"messages_courier_read", Value::object()},
                            {"messages_courier_write", write_args(0, 3600)}}) {
    auto got = wf::test::run_social_command(name, args);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error(), "the hub configuration names no pool yet");
  }
  EXPECT_TRUE(kit.hub.requests().empty());

  // A device that only joined the pool holds no operator credential.
  wf::test::write_joined_device(kit.home, kit.hub.url(), kit.ca.pem(), pool_id);
  // The joined device does have a pool, so the expected error moves on from the missing pool to
  // the missing operator credential.
  auto elsewhere = wf::test::run_social_command("messages_courier_read");
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(), wf::hub::operator_views_elsewhere);
  EXPECT_TRUE(kit.hub.requests().empty());
}

}  // namespace
