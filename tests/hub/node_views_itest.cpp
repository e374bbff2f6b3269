// The node roster, the removal of a just-joined device with its preview, the disk benchmark
// request, the sealed files and the keyring requests as the page calls them (through the hub's
// command table), against the stand-in hub over TLS.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "hub/commands.hpp"
#include "hub/hub_requests.hpp"
#include "hub/joined_devices.hpp"
#include "support/hub_home.hpp"
#include "support/table_command.hpp"

namespace {

using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubKit;

const std::string views_credential(wf::test::test_credential);
const std::string views_pool_id(wf::test::test_pool_id);
const std::string views_elsewhere(wf::hub::operator_views_elsewhere);
const std::string node = "5c1d2e3f-4a5b-4c6d-8e7f-90a1b2c3d4e5";

// Enters the node as the nearby host does, `ago` before now.
void joined(const std::string& id, std::chrono::seconds ago) {
  auto entered = wf::hub::nearby_joined().update([&](std::vector<wf::hub::JoinedDevice>& list) {
    list.push_back({id, wf::hub::JoinedClock::now() - ago});
  });
  ASSERT_TRUE(entered.has_value());
}

void expect_bearer_get(const wf::test::HubRequestLog& r, const std::string& target) {
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, target);
  EXPECT_EQ(r.header_values("Authorization"),
            std::vector<std::string>{"Bearer " + views_credential});
  EXPECT_TRUE(r.body.empty());
}

TEST(NodeRoster, PassesTheRosterOnWithTheConfiguredUrlWhateverTheStatus) {
  HubKit kit(wf::test::HubHomeVia::pool_record);
  const Value nodes{{"nodes", Value::array({Value{{"id", node}}})}};
  for (int status : {200, 401, 503}) {
    kit.hub.on("GET", "/v1/operator/nodes", HubAnswer::json(status, nodes));
    auto answer = wf::test::run_hub_command("hub_node_roster");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, (Value{{"body", nodes}, {"httpStatus", status}, {"hubUrl",
                                                                        kit.configured_url}}));
  }
  auto requests = kit.hub.requests("/v1/operator/nodes");
  ASSERT_EQ(requests.size(), 3u);
  expect_bearer_get(requests[0], "/v1/operator/nodes");
  EXPECT_NE(kit.configured_url, kit.hub.url()) << "the pool record's URL is shown, not localhost";
}

TEST(NodeRoster, HasItsOwnBoundAndJsonTexts) {
  HubKit kit;
  constexpr std::size_t limit = 4194304;
  kit.hub.on_sequence("GET", "/v1/operator/nodes",
                      {HubAnswer::sized_json(200, limit), HubAnswer::sized_json(200, limit + 1),
                       HubAnswer::empty(200), HubAnswer::text(502, "<html>bad gateway</html>")});
  EXPECT_TRUE(wf::test::run_hub_command("hub_node_roster").has_value());
  EXPECT_EQ(wf::test::run_hub_command("hub_node_roster").error(),
            "the node roster response exceeds the bounded limit");
  EXPECT_EQ(wf::test::run_hub_command("hub_node_roster").error(),
            "the node roster response was not JSON");
  EXPECT_EQ(wf::test::run_hub_command("hub_node_roster").error(),
            "the node roster response was not JSON");
}

TEST(NodeActs, TheDiskBenchmarkRequestEchoesTheIdWithAnyStatus) {
  HubKit kit;
  const std::string upper = "5C1D2E3F-4A5B-4C6D-8E7F-90A1B2C3D4E5";
  const std::string path = "/v1/operator/nodes/" + upper + "/disk-benchmark-request";
  kit.hub.on_sequence("POST", path,
                      {HubAnswer::json(202, {{"queued", true}}),
                       HubAnswer::json(404, {{"code", "node_not_found"}})});
  auto first = wf::test::run_hub_command("hub_node_disk_benchmark_request", {{"nodeId", upper}});
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, (Value{{"body", {{"queued", true}}}, {"httpStatus", 202}, {"nodeId", upper}}));
  auto second = wf::test::run_hub_command("hub_node_disk_benchmark_request", {{"nodeId", upper}});
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ((*second)["httpStatus"], 404);
  EXPECT_EQ((*second)["body"]["code"], "node_not_found");

  auto requests = kit.hub.requests(path);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "{}");
  EXPECT_EQ(requests[0].header_values("Authorization"),
            std::vector<std::string>{"Bearer " + views_credential});
}

TEST(NodeActs, IdentifiersThatAreNotUuidsAreNeverSent) {
  HubKit kit;
  const std::string hyphens(36, '-');
  kit.hub.otherwise(HubAnswer::json(202, Value::object()));
  for (const std::string& bad : {node.substr(1), node + "0", "../" + node.substr(3),
                                 node.substr(0, 35) + "g", node.substr(0, 35) + "/"}) {
    joined(bad, 0s);
    for (const char* name :
         {"hub_node_disk_benchmark_request", "hub_node_remove", "hub_node_removal_preview"}) {
      auto answer = wf::test::run_hub_command(name, {{"nodeId", bad}});
      ASSERT_FALSE(answer.has_value()) << name << " " << bad;
      EXPECT_EQ(answer.error(), "the identifier is not a uuid") << name << " " << bad;
    }
  }
  EXPECT_TRUE(kit.hub.requests().empty());
  // Where the hyphens stand is not looked at.
  EXPECT_TRUE(wf::test::run_hub_command("hub_node_disk_benchmark_request", {{"nodeId", hyphens}})
                  .has_value());

  auto missing = wf::test::run_hub_command("hub_node_remove", Value::object());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("invalid args `nodeId` for command `hub_node_remove`"))
      << missing.error();
  EXPECT_FALSE(wf::test::run_hub_command("hub_node_removal_preview", {{"nodeId", 7}}).has_value());
}

TEST(NodeRemoval, OnlyAJustJoinedDeviceIsRevokedAndOnly202Removes) {
  HubKit kit;
  const std::string fresh = "11111111-2222-4333-8444-555555555555";
  const std::string stale = "11111111-2222-4333-8444-666666666666";
  const std::string never = "11111111-2222-4333-8444-777777777777";
  joined(fresh, 59s);
  joined(stale, 61s);
  const std::string revoke = "/v1/operator/nodes/" + fresh + "/revoke";
  kit.hub.on_sequence("POST", revoke,
                      {HubAnswer::json(202, {{"revoked", true}}), HubAnswer::json(200, {}),
                       HubAnswer::json(404, {{"code", "node_not_found"}}),
                       HubAnswer::json(409, {{"code", 17}}), HubAnswer::empty(500)});

  auto removed = wf::test::run_hub_command("hub_node_remove", {{"nodeId", fresh}});
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_EQ(*removed,
            (Value{{"body", {{"revoked", true}}}, {"httpStatus", 202}, {"nodeId", fresh}}));
  for (const char* text : {"the hub did not remove the device: it answered 200 (no code)",
                           "the hub did not remove the device: it answered 404 (node_not_found)",
                           "the hub did not remove the device: it answered 409 (no code)",
                           "the hub did not remove the device: it answered 500 (no code)"}) {
    auto refused = wf::test::run_hub_command("hub_node_remove", {{"nodeId", fresh}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), text);
  }
  auto requests = kit.hub.requests(revoke);
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "{}");

  for (const std::string& id : {stale, never}) {
    auto refused = wf::test::run_hub_command("hub_node_remove", {{"nodeId", id}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "remove_not_offered: this removes only a device that joined through the digits "
              "shown here, within a minute of this app seeing it join");
  }
  EXPECT_EQ(kit.hub.requests().size(), 5u) << "a device not offered reached the hub";
}

TEST(NodeRemoval, ThePreviewAsksOnlyForAJustJoinedDevice) {
  HubKit kit;
  const std::string fresh = "22222222-2222-4333-8444-555555555555";
  joined(fresh, 1s);
  const std::string path = "/v1/operator/nodes/" + fresh + "/sealed-removal-preview";
  const Value preview{{"sealedFiles", 3}, {"keyringHolders", 1}};
  kit.hub.on_sequence("GET", path,
                      {HubAnswer::json(200, preview), HubAnswer::json(403, {{"code", "no"}})});
  auto answer = wf::test::run_hub_command("hub_node_removal_preview", {{"nodeId", fresh}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, (Value{{"body", preview}, {"httpStatus", 200}}));
  auto forbidden = wf::test::run_hub_command("hub_node_removal_preview", {{"nodeId", fresh}});
  ASSERT_TRUE(forbidden.has_value()) << forbidden.error();
  EXPECT_EQ((*forbidden)["httpStatus"], 403);
  auto requests = kit.hub.requests(path);
  ASSERT_EQ(requests.size(), 2u);
  expect_bearer_get(requests[0], path);

  // The record is looked at before the id's shape.
  auto refused = wf::test::run_hub_command("hub_node_removal_preview", {{"nodeId", "short"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "remove_not_offered: the preview is available only for a recently joined device");
}

TEST(SealedViews, AskWithThePoolIdOrWithoutOne) {
  for (bool with_pool : {true, false}) {
    HubKit kit;
    if (!with_pool) {
      wf::test::HubHomeLayout layout{kit.hub.url(), kit.ca.pem()};
      layout.pool_id.reset();
      wf::test::write_hub_home(kit.home, layout, wf::test::HubHomeVia::variable);
    }
    const Value files{{"files", Value::array()}};
    const Value asks{{"requests", Value::array({Value{{"nodeId", node}}})}};
    kit.hub.on("GET", "/v1/operator/sealed-files", HubAnswer::json(200, files));
    kit.hub.on("GET", "/v1/operator/keyring-requests", HubAnswer::json(403, asks));
    auto sealed = wf::test::run_hub_command("hub_sealed_files");
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_EQ(*sealed, (Value{{"body", files}, {"httpStatus", 200}}));
    auto keyring = wf::test::run_hub_command("hub_keyring_requests");
    ASSERT_TRUE(keyring.has_value()) << keyring.error();
    EXPECT_EQ(*keyring, (Value{{"body", asks}, {"httpStatus", 403}}));

    auto requests = kit.hub.requests();
    ASSERT_EQ(requests.size(), 2u);
    expect_bearer_get(requests[0],
                      with_pool ? "/v1/operator/sealed-files?poolId=" + views_pool_id + "&limit=100"
                                : "/v1/operator/sealed-files?limit=100");
    expect_bearer_get(requests[1], with_pool
                                       ? "/v1/operator/keyring-requests?poolId=" + views_pool_id
                                       : "/v1/operator/keyring-requests");
  }
}

TEST(SealedViews, ThePoolIdCannotAddPairsOfItsOwn) {
  HubKit kit;
  wf::test::HubHomeLayout layout{kit.hub.url(), kit.ca.pem()};
  layout.pool_id = "p&limit=1";
  wf::test::write_hub_home(kit.home, layout, wf::test::HubHomeVia::variable);
  kit.hub.on("GET", "/v1/operator/sealed-files", HubAnswer::json(200, Value::object()));
  ASSERT_TRUE(wf::test::run_hub_command("hub_sealed_files").has_value());
  auto requests = kit.hub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/operator/sealed-files?poolId=p%26limit%3D1&limit=100");
  EXPECT_EQ(requests[0].query("limit"), "100");
}

TEST(SealedViews, AnswersOverTheBoundOrNotJsonAreRefused) {
  HubKit kit;
  constexpr std::size_t limit = 4194304;
  kit.hub.on_sequence("GET", "/v1/operator/keyring-requests",
                      {HubAnswer::sized_json(200, limit), HubAnswer::sized_json(200, limit + 1),
                       HubAnswer::text(200, "nope")});
  EXPECT_TRUE(wf::test::run_hub_command("hub_keyring_requests").has_value());
  EXPECT_EQ(wf::test::run_hub_command("hub_keyring_requests").error(),
            "the hub response exceeds the bounded limit");
  EXPECT_EQ(wf::test::run_hub_command("hub_keyring_requests").error(),
            "the hub response was not JSON");
}

TEST(OperatorViews, AJoinedDeviceIsToldWhereTheViewLivesAndSendsNothing) {
  HubKit kit;
  wf::test::write_joined_device(kit.home, kit.hub.url(), kit.ca.pem(), views_pool_id);
  const std::string id = "33333333-2222-4333-8444-555555555555";
  joined(id, 0s);
  const std::vector<std::pair<const char*, Value>> calls{
      {"hub_node_roster", Value::object()},
      {"hub_node_remove", {{"nodeId", id}}},
      {"hub_node_removal_preview", {{"nodeId", id}}},
      {"hub_node_disk_benchmark_request", {{"nodeId", id}}},
      {"hub_sealed_files", Value::object()},
      {"hub_keyring_requests", Value::object()},
  };
  for (const auto& [name, args] : calls) {
    auto answer = wf::test::run_hub_command(name, args);
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), views_elsewhere) << name;
  }
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(OperatorViews, ADeviceWithoutAHubIsToldSoFirst) {
  wf::test::TempHome home;
  for (const char* name : {"hub_node_roster", "hub_sealed_files", "hub_keyring_requests"}) {
    auto answer = wf::test::run_hub_command(name);
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), wf::hub::no_hub_text) << name;
  }
}

TEST(JoinedDeviceRecord, CountsExactlySixtySecondsAndRefusesOnceBroken) {
  using wf::hub::JoinedClock;
  wf::hub::JoinedDeviceRecord record;
  const auto now = JoinedClock::now();
  ASSERT_TRUE(record
                  .update([&](auto& list) {
                    list.push_back({"a", now - 60s});
                    list.push_back({"b", now - 60s - 1ns});
                    list.push_back({"c", now + 5s});
                    list.push_back({"b", now - 2s});
                  })
                  .has_value());
  EXPECT_EQ(record.recently_joined("a", now), true);
  EXPECT_EQ(record.recently_joined("b", now), true) << "one young entry of the id suffices";
  EXPECT_EQ(record.recently_joined("b", now + 58s), true);
  EXPECT_EQ(record.recently_joined("b", now + 58s + 1ns), false);
  EXPECT_EQ(record.recently_joined("c", now), true) << "an instant ahead counts as no age";
  EXPECT_EQ(record.recently_joined("A", now), false);

  auto broke = record.update([](auto&) { throw std::runtime_error("writer failed"); });
  ASSERT_FALSE(broke.has_value());
  auto after = record.recently_joined("a", now);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), "the joined-device record is unavailable");
}

}  // namespace
