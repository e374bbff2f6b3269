// The job group commands against the stand-in hub over TLS, as the dispatcher hands them
// their arguments: the request each sends, the hub's status and body handed on as data, the
// answer bounds, and ids refused before anything is sent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/commands.hpp"
#include "hub/hub_requests.hpp"
#include "support/hub_home.hpp"
#include "support/table_command.hpp"

namespace {

using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubKit;

// Held as a std::string so that it can be joined to "Bearer " in the header checks.
const std::string groups_credential(wf::test::test_credential);
constexpr const char* group_id = "5f0c2a9e-7b41-4d8e-a3c6-91e2d4b7f018";
constexpr const char* groups_path = "/v1/operator/job-groups";

// The id goes in as given, without escaping or a change of case, so a request reaches this route
// only if the command leaves the id alone too.
std::string groups_group_path(const std::string& id) { return std::string(groups_path) + "/" + id; }

// A 403 is still a success for the command: the status and body come back as data, and an error is
// kept for answers that cannot be used.
TEST(JobGroups, TheListAsksTheRecentFiftyAndHandsAnyStatusOn) {
  HubKit kit;
  const Value listed{{"groups", Value::array({{{"groupId", group_id}, {"phase", "running"}}})}};
  const Value refused{{"code", "forbidden"}};
  // One answer is used up per request, in this order.
  kit.hub.on_sequence("GET", groups_path,
                      {HubAnswer::json(200, listed), HubAnswer::json(403, refused)});

  auto first = wf::test::run_hub_command("hub_job_groups");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, (Value{{"body", listed}, {"httpStatus", 200}}));
  auto second = wf::test::run_hub_command("hub_job_groups");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, (Value{{"body", refused}, {"httpStatus", 403}}));

  // The lookup is by path without the query, which is why the limit is checked on target instead.
  auto requests = kit.hub.requests(groups_path);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1/operator/job-groups?limit=50");
  // Comparing the full list of values also proves that the header was sent once.
  EXPECT_EQ(requests[0].header_values("Authorization"),
            std::vector<std::string>{"Bearer " + groups_credential});
}

// Upper-case hex digits reach the hub unchanged. A 404 is handed on as data here, whereas fetching
// a group's results turns it into an error.
TEST(JobGroups, OneGroupIsAskedByItsIdAsReceived) {
  HubKit kit;
  const std::string upper = "5F0C2A9E-7B41-4D8E-A3C6-91E2D4B7F018";
  // Shows how loose the id check is: 36 characters, each a hex digit or a hyphen, with no rule on
  // where the hyphens stand.
  const std::string hyphens(36, '-');
  const Value group{{"groupId", upper}, {"shards", Value::array()}};
  kit.hub.on("GET", groups_group_path(upper), HubAnswer::json(200, group));
  kit.hub.on("GET", groups_group_path(hyphens), HubAnswer::json(404, {{"code", "not_found"}}));

  auto answer = wf::test::run_hub_command("hub_job_group", {{"groupId", upper}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, (Value{{"body", group}, {"httpStatus", 200}}));
  auto missing = wf::test::run_hub_command("hub_job_group", {{"groupId", hyphens}});
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_EQ(*missing, (Value{{"body", {{"code", "not_found"}}}, {"httpStatus", 404}}));

  auto requests = kit.hub.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, groups_group_path(upper));
  EXPECT_EQ(requests[1].target, groups_group_path(hyphens));
}

// The command does not judge the group's state. It sends the same request each time and passes on
// acceptance, conflict and an answer without a body alike.
TEST(JobGroups, CancelPostsAnEmptyObjectAndTheHubDecides) {
  HubKit kit;
  const std::string id = group_id;
  kit.hub.on_sequence("POST", groups_group_path(id) + "/cancel",
                      {HubAnswer::json(202, {{"cancelledShards", 3}, {"status", "cancelled"}}),
                       HubAnswer::json(409, {{"code", "group_finished"}}), HubAnswer::empty(204)});

  // Must stay in the order of the answers queued above. The last one shows that a 204 gives a null
  // body and is not reported as invalid JSON.
  const std::vector<Value> expected = {
      {{"body", {{"cancelledShards", 3}, {"status", "cancelled"}}}, {"httpStatus", 202}},
      {{"body", {{"code", "group_finished"}}}, {"httpStatus", 409}},
      {{"body", nullptr}, {"httpStatus", 204}},
  };
  for (const auto& want : expected) {
    auto answer = wf::test::run_hub_command("hub_job_group_cancel", {{"groupId", id}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, want);
  }
  auto requests = kit.hub.requests(groups_group_path(id) + "/cancel");
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    // The body is an empty JSON object, not an empty string, to go with the JSON content type.
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.header_values("Content-Type"),
              std::vector<std::string>{"application/json"});
    EXPECT_EQ(request.header_values("Authorization"),
              std::vector<std::string>{"Bearer " + groups_credential});
  }
}

TEST(JobGroups, BadIdsAreRefusedBeforeAnythingIsSent) {
  HubKit kit;
  // Each id fails the check on length or characters. The path and query text has the right length,
  // so only the character check stops it.
  const std::vector<Value> ids = {
      "5f0c2a9e-7b41-4d8e-a3c6-91e2d4b7f01",    // 35
      "5f0c2a9e-7b41-4d8e-a3c6-91e2d4b7f0189",  // 37
      "5f0c2a9e-7b41-4d8e-a3c6-91e2d4b7f01g",   // beyond f
      "../../../../v1/operator/nodes?x=12345",  // 36 bytes reaching for another route
      "",
  };
  for (const char* command : {"hub_job_group", "hub_job_group_cancel"}) {
    for (const auto& id : ids) {
      auto answer = wf::test::run_hub_command(command, {{"groupId", id}});
      ASSERT_FALSE(answer.has_value()) << command << " " << id;
      EXPECT_EQ(answer.error(), "the identifier is not a uuid") << command << " " << id;
    }
    // A missing key is caught earlier than a bad id and has its own message naming the command.
    // The empty string above counts as a bad id, not as a missing one.
    auto no_id = wf::test::run_hub_command(command);
    ASSERT_FALSE(no_id.has_value());
    EXPECT_EQ(no_id.error(), std::string("invalid args `groupId` for command `") + command +
                                 "`: command " + command + " missing required key groupId");
  }
  // Looked at once after both commands have run, so it covers every refusal above.
  EXPECT_TRUE(kit.hub.requests().empty());
}

// The list and the single group may be up to 4194304 bytes (4 MiB), the cancel answer up to 262144
// (256 KiB). Each limit is tested at its exact size, which passes, and one byte above, which
// fails.
TEST(JobGroups, AnswersAreReadThroughTheirBounds) {
  HubKit kit;
  const std::string cancel = groups_group_path(group_id) + "/cancel";
  kit.hub.on_sequence("GET", groups_path,
                      {HubAnswer::sized_json(200, 4194304), HubAnswer::sized_json(200, 4194305),
                       HubAnswer::text(200, "<html>down</html>", "text/html")});
  kit.hub.on_sequence("GET", groups_group_path(group_id),
                      {HubAnswer::sized_json(200, 4194304), HubAnswer::sized_json(200, 4194305)});
  kit.hub.on_sequence("POST", cancel,
                      {HubAnswer::sized_json(202, 262144), HubAnswer::sized_json(202, 262145)});
  const std::string over = "the hub response exceeds the bounded limit";

  struct Case {
    const char* command;
    Value args;
  };
  const std::vector<Case> cases = {{"hub_job_groups", Value::object()},
                                   {"hub_job_group", {{"groupId", group_id}}},
                                   {"hub_job_group_cancel", {{"groupId", group_id}}}};
  // Each command uses up two queued answers, first the one at the limit and then the one beyond
  // it. Swapping the calls would break the pairing.
  for (const auto& c : cases) {
    auto at_limit = wf::test::run_hub_command(c.command, c.args);
    ASSERT_TRUE(at_limit.has_value()) << c.command << ": " << at_limit.error();
    // The body at the limit is one long JSON string, so finding a string here shows that it was
    // read and parsed whole.
    EXPECT_TRUE((*at_limit)["body"].is_string()) << c.command;
    auto beyond = wf::test::run_hub_command(c.command, c.args);
    ASSERT_FALSE(beyond.has_value()) << c.command;
    EXPECT_EQ(beyond.error(), over) << c.command;
  }
  // Takes the third list answer, left over after the loop. Its status is 200, but a body that is
  // not JSON is an error and is not handed on as text.
  auto not_json = wf::test::run_hub_command("hub_job_groups");
  ASSERT_FALSE(not_json.has_value());
  EXPECT_EQ(not_json.error(), "the hub response was not JSON");
}

TEST(JobGroups, AJoinedDeviceIsToldTheViewsLiveElsewhere) {
  HubKit kit;
  wf::test::write_joined_device(kit.home, kit.hub.url(), kit.ca.pem(),
                                std::string(wf::test::test_pool_id));
  const Value by_id{{"groupId", group_id}};
  // The ids are valid, so the message cannot come from the id check.
  for (const auto& [command, args] : std::vector<std::pair<const char*, Value>>{
           {"hub_job_groups", Value::object()},
           {"hub_job_group", by_id},
           {"hub_job_group_cancel", by_id}}) {
    auto answer = wf::test::run_hub_command(command, args);
    ASSERT_FALSE(answer.has_value()) << command;
    EXPECT_EQ(answer.error(), std::string(wf::hub::operator_views_elsewhere)) << command;
  }
  EXPECT_TRUE(kit.hub.requests().empty());
}

}  // namespace
