// The model commands against the stand-in hub over TLS: the models of the configured pool,
// the catalog with or without a pool, installs with their catalog id checked before anything
// is sent, the keys each answer carries, and the answer bounds.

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
using wf::test::HubHomeLayout;
using wf::test::HubHomeVia;
using wf::test::HubKit;

const std::string models_credential(wf::test::test_credential);
const std::string pool(wf::test::test_pool_id);

// Rewrites the kit's hub home so that its configuration names no pool.
void drop_pool(HubKit& kit) {
  HubHomeLayout layout;
  layout.control_plane_url = kit.configured_url;
  layout.ca_pem = kit.ca.pem();
  layout.pool_id = std::nullopt;
  wf::test::write_hub_home(kit.home, layout, HubHomeVia::variable);
}

TEST(HubModels, AsksForThePoolsModelsAndNamesHubAndPool) {
  HubKit kit;
  const Value models{{"candidateCount", 2},
                     {"models", Value::array({{{"digest", "sha256:" + std::string(64, 'a')}}})}};
  kit.hub.on_sequence("GET", "/v1/operator/models",
                      {HubAnswer::json(200, models), HubAnswer::json(503, {{"code", "busy"}})});

  auto answer = wf::test::run_hub_command("hub_models");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, (Value{{"body", models},
                            {"httpStatus", 200},
                            {"hubUrl", kit.configured_url},
                            {"poolId", pool}}));
  auto unavailable = wf::test::run_hub_command("hub_models");
  ASSERT_TRUE(unavailable.has_value()) << unavailable.error();
  EXPECT_EQ((*unavailable)["httpStatus"], 503);
  EXPECT_EQ((*unavailable)["body"], (Value{{"code", "busy"}}));

  auto requests = kit.hub.requests("/v1/operator/models");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1/operator/models?poolId=" + pool);
  EXPECT_EQ(requests[0].header_values("Authorization"),
            std::vector<std::string>{"Bearer " + models_credential});
}

TEST(HubModels, WithoutAPoolNothingIsAskedButTheCatalogStillIs) {
  HubKit kit;
  drop_pool(kit);
  kit.hub.on("GET", "/v1/operator/model-catalog", HubAnswer::json(200, {{"entries", 0}}));

  auto models = wf::test::run_hub_command("hub_models");
  ASSERT_FALSE(models.has_value());
  EXPECT_EQ(models.error(), "the hub configuration names no pool yet");
  EXPECT_TRUE(kit.hub.requests("/v1/operator/models").empty());

  auto catalog = wf::test::run_hub_command("hub_model_catalog");
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  EXPECT_EQ(*catalog, (Value{{"body", {{"entries", 0}}},
                             {"httpStatus", 200},
                             {"hubUrl", kit.configured_url}}));
  auto requests = kit.hub.requests("/v1/operator/model-catalog");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/operator/model-catalog");
}

TEST(HubModelCatalog, NamesThePoolWhenThereIsOneAndAddsNoPoolId) {
  HubKit kit;
  const Value catalog{{"entries", Value::array({{{"id", "tiny-chat"}}})},
                      {"installsConfigured", true}};
  kit.hub.on("GET", "/v1/operator/model-catalog", HubAnswer::json(200, catalog));
  auto answer = wf::test::run_hub_command("hub_model_catalog");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer,
            (Value{{"body", catalog}, {"httpStatus", 200}, {"hubUrl", kit.configured_url}}));
  auto requests = kit.hub.requests("/v1/operator/model-catalog");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/operator/model-catalog?poolId=" + pool);
}

TEST(HubModelInstall, PostsTheCatalogIdAndTheLicenceAnswerAsGiven) {
  HubKit kit;
  kit.hub.on_sequence("POST", "/v1/operator/model-installs",
                      {HubAnswer::json(202, {{"status", "queued"}}),
                       HubAnswer::json(409, {{"code", "licence_not_accepted"}})});

  auto accepted = wf::test::run_hub_command("hub_model_install",
                                            {{"acceptLicense", true}, {"catalogId", "tiny-chat"}});
  ASSERT_TRUE(accepted.has_value()) << accepted.error();
  EXPECT_EQ(*accepted, (Value{{"body", {{"status", "queued"}}}, {"httpStatus", 202}}));
  auto declined = wf::test::run_hub_command("hub_model_install",
                                            {{"acceptLicense", false}, {"catalogId", "tiny-chat"}});
  ASSERT_TRUE(declined.has_value()) << declined.error();
  EXPECT_EQ(*declined,
            (Value{{"body", {{"code", "licence_not_accepted"}}}, {"httpStatus", 409}}));

  auto requests = kit.hub.requests("/v1/operator/model-installs");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/operator/model-installs");
  EXPECT_EQ(requests[0].body, R"({"acceptLicense":true,"catalogId":"tiny-chat"})");
  EXPECT_EQ(requests[1].body, R"({"acceptLicense":false,"catalogId":"tiny-chat"})");
  EXPECT_EQ(requests[0].header_values("Content-Type"),
            std::vector<std::string>{"application/json"});
  EXPECT_EQ(requests[0].header_values("Authorization"),
            std::vector<std::string>{"Bearer " + models_credential});
}

TEST(HubModelInstall, OnlyLowerCaseSlugsOfTwoTo120BytesAreSent) {
  HubKit kit;
  kit.hub.on("POST", "/v1/operator/model-installs", HubAnswer::json(202, {{"status", "queued"}}));
  struct Case {
    std::string id;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"ab", true},
      {"q4.mini-chat_7b", true},
      {std::string(120, 'z'), true},
      {"a", false},
      {std::string(121, 'z'), false},
      {"Tiny-chat", false},
      {"tiny chat", false},
      {"../models", false},
      {"tiny%2fchat", false},
      {"", false},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    auto answer = wf::test::run_hub_command("hub_model_install",
                                            {{"acceptLicense", true}, {"catalogId", c.id}});
    if (c.passes) {
      ++sent;
      ASSERT_TRUE(answer.has_value()) << c.id << ": " << answer.error();
    } else {
      ASSERT_FALSE(answer.has_value()) << c.id;
      EXPECT_EQ(answer.error(), "the catalog id is not a lowercase slug") << c.id;
    }
    EXPECT_EQ(kit.hub.requests().size(), sent) << c.id;
  }
  auto no_licence = wf::test::run_hub_command("hub_model_install", {{"catalogId", "tiny-chat"}});
  ASSERT_FALSE(no_licence.has_value());
  EXPECT_EQ(no_licence.error(),
            "invalid args `acceptLicense` for command `hub_model_install`: command "
            "hub_model_install missing required key acceptLicense");
  EXPECT_EQ(kit.hub.requests().size(), sent);
}

TEST(HubModels, AnswersAreReadThroughTheirBounds) {
  HubKit kit;
  const std::string over = "the hub response exceeds the bounded limit";
  kit.hub.on_sequence("GET", "/v1/operator/models",
                      {HubAnswer::sized_json(200, 4194304), HubAnswer::sized_json(200, 4194305)});
  kit.hub.on_sequence("GET", "/v1/operator/model-catalog",
                      {HubAnswer::sized_json(200, 4194304), HubAnswer::sized_json(200, 4194305),
                       HubAnswer::text(502, "Bad Gateway")});
  kit.hub.on_sequence("POST", "/v1/operator/model-installs",
                      {HubAnswer::sized_json(202, 262144), HubAnswer::sized_json(202, 262145)});
  const Value install{{"acceptLicense", true}, {"catalogId", "tiny-chat"}};
  for (const auto& [command, args] : std::vector<std::pair<const char*, Value>>{
           {"hub_models", Value::object()},
           {"hub_model_catalog", Value::object()},
           {"hub_model_install", install}}) {
    auto at_limit = wf::test::run_hub_command(command, args);
    ASSERT_TRUE(at_limit.has_value()) << command << ": " << at_limit.error();
    EXPECT_TRUE((*at_limit)["body"].is_string()) << command;
    auto beyond = wf::test::run_hub_command(command, args);
    ASSERT_FALSE(beyond.has_value()) << command;
    EXPECT_EQ(beyond.error(), over) << command;
  }
  auto not_json = wf::test::run_hub_command("hub_model_catalog");
  ASSERT_FALSE(not_json.has_value());
  EXPECT_EQ(not_json.error(), "the hub response was not JSON");
}

TEST(HubModels, AJoinedDeviceIsToldTheViewsLiveElsewhere) {
  HubKit kit;
  wf::test::write_joined_device(kit.home, kit.hub.url(), kit.ca.pem(), pool);
  const Value install{{"acceptLicense", true}, {"catalogId", "tiny-chat"}};
  for (const auto& [command, args] : std::vector<std::pair<const char*, Value>>{
           {"hub_models", Value::object()},
           {"hub_model_catalog", Value::object()},
           {"hub_model_install", install}}) {
    auto answer = wf::test::run_hub_command(command, args);
    ASSERT_FALSE(answer.has_value()) << command;
    EXPECT_EQ(answer.error(), std::string(wf::hub::operator_views_elsewhere)) << command;
  }
  EXPECT_TRUE(kit.hub.requests().empty());
}

}  // namespace
