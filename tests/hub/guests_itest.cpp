// The owner's guest commands as the page calls them (through their command table), against
// the stand-in hub over TLS: the requests as sent, the refusals in the order they are checked,
// a device that only joined the pool refused before any request, and the hub's status and body
// passed through where the page judges them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/guest_commands.hpp"
#include "hub/hub_requests.hpp"
#include "hub/hub_target.hpp"
#include "support/hub_home.hpp"
#include "support/table_command.hpp"

namespace {

using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubKit;

const std::string guest_credential(wf::test::test_credential);
const std::string guest_pool_id(wf::test::test_pool_id);
const std::string guest_elsewhere(wf::hub::operator_views_elsewhere);
const std::string guest_node = "7a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d";
const std::string invitations = "/v1/operator/pools/" + guest_pool_id + "/enrollment-invitations";
const std::string guests = "/v1/operator/pools/" + guest_pool_id + "/guests";
const std::string serving = "/v1/operator/pools/" + guest_pool_id + "/guest-serving";

wf::Result<Value> run_guest(const char* name, const Value& args = Value::object()) {
  return wf::test::run_table_command(wf::hub::guest_commands(), name, args);
}

Value invite(Value tiers, Value label = nullptr, unsigned lifetime = 900) {
  return Value{{"expiresInSeconds", lifetime}, {"tiers", std::move(tiers)}, {"label", label}};
}

void expect_bearer(const wf::test::HubRequestLog& r, const char* method) {
  EXPECT_EQ(r.method, method);
  EXPECT_EQ(r.header_values("Authorization"),
            std::vector<std::string>{"Bearer " + guest_credential});
}

TEST(GuestInvitation, SendsTheProfileWithAllFourFlagsAndAnswersTheReceipt) {
  HubKit kit;
  kit.hub.on("POST", invitations,
             HubAnswer::json(201, {{"joinCode", "ZJ-GUEST-1"}, {"expiresAt", "2026-12-17T16:15:00Z"}}));
  auto answer =
      run_guest("guest_invitation_new", invite({{"serving", true}}, "  Mira's laptop \t"));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const Value profile{{"label", "Mira's laptop"},
                      {"tiers", {{"native", false}, {"serving", true}, {"shardHosting", false},
                                 {"wasmBatch", false}}}};
  EXPECT_EQ(*answer, (Value{{"citizenship", "guest"},
                            {"expiresAt", "2026-12-17T16:15:00Z"},
                            {"guestProfile", profile},
                            {"hubUrl", kit.configured_url},
                            {"joinCode", "ZJ-GUEST-1"},
                            {"lifetimeSeconds", 900},
                            {"note",
                             "single use; shown once; paste it on the friend's machine; "
                             "never into chat or a log"},
                            {"poolId", guest_pool_id}}));
  auto sent = kit.hub.requests(invitations);
  ASSERT_EQ(sent.size(), 1u);
  expect_bearer(sent[0], "POST");
  EXPECT_EQ(sent[0].body,
            "{\"citizenship\":\"guest\",\"expiresInSeconds\":900,\"guestProfile\":{\"label\":"
            "\"Mira's laptop\",\"tiers\":{\"native\":false,\"serving\":true,\"shardHosting\":"
            "false,\"wasmBatch\":false}}}");
}

TEST(GuestInvitation, TiersAsAnArrayAndNoLabelSendAProfileWithoutLabel) {
  HubKit kit;
  const Value hub_profile{{"tiers", "as the hub keeps them"}};
  kit.hub.on("POST", invitations,
             HubAnswer::json(201, {{"joinCode", "c"}, {"expiresAt", "e"}, {"guestProfile", hub_profile}}));
  for (unsigned lifetime : {60u, 3600u}) {
    auto answer = run_guest("guest_invitation_new",
                            invite(Value::array({true, false, true}), nullptr, lifetime));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["guestProfile"], hub_profile) << "the hub's own profile is passed on";
    EXPECT_EQ((*answer)["lifetimeSeconds"], lifetime);
  }
  auto sent = kit.hub.requests(invitations);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body,
            "{\"citizenship\":\"guest\",\"expiresInSeconds\":3600,\"guestProfile\":{\"tiers\":"
            "{\"native\":true,\"serving\":false,\"shardHosting\":false,\"wasmBatch\":true}}}");
}

TEST(GuestInvitation, RefusesInTheOrderOfItsChecksBeforeAnyRequest) {
  struct Case {
    const char* what;
    Value args;
    std::string error;
  };
  const std::string label65(65, 'x');
  const std::vector<Case> cases{
      {"59 s beats everything", invite(Value::object(), "   ", 59),
       "a guest invitation lives 60 through 3600 seconds"},
      {"3601 s", invite({{"native", true}}, nullptr, 3601),
       "a guest invitation lives 60 through 3600 seconds"},
      {"no tier before the label", invite({{"native", false}, {"serving", false}}, "   "),
       "a guest profile must offer at least one tier"},
      {"empty tiers", invite(Value::object()), "a guest profile must offer at least one tier"},
      {"blank label", invite({{"native", true}}, " \t "), "a guest label is 1 through 64 characters"},
      {"65 bytes", invite({{"native", true}}, label65), "a guest label is 1 through 64 characters"},
      {"64 characters in 65 bytes", invite({{"native", true}}, std::string(63, 'y') + "\xc3\xa9"),
       "a guest label is 1 through 64 characters"},
  };
  HubKit kit;
  for (const auto& c : cases) {
    auto answer = run_guest("guest_invitation_new", c.args);
    ASSERT_FALSE(answer.has_value()) << c.what;
    EXPECT_EQ(answer.error(), c.error) << c.what;
  }
  auto foreign = run_guest("guest_invitation_new", invite({{"gpu", true}}));
  ASSERT_FALSE(foreign.has_value());
  EXPECT_NE(foreign.error().find("unknown field `gpu`"), std::string::npos) << foreign.error();
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(GuestInvitation, JudgesTheHubsAnswer) {
  HubKit kit;
  kit.hub.on_sequence("POST", invitations,
                      {HubAnswer::json(201, {{"joinCode", "c"}}),
                       HubAnswer::json(201, {{"joinCode", 7}, {"expiresAt", "e"}}),
                       HubAnswer::json(409, {{"code", "invitation_quota"}}),
                       HubAnswer::json(403, {{"code", ""}}),
                       HubAnswer::json(500, {{"code", 12}}), HubAnswer::empty(403)});
  const std::vector<std::string> expected{
      "the hub's guest invitation receipt was incomplete",
      "the hub's guest invitation receipt was incomplete",
      "the hub refused to mint a guest invitation (409): invitation_quota",
      "the hub refused to mint a guest invitation (403): ",
      "the hub refused to mint a guest invitation (500): unknown",
      "the hub refused to mint a guest invitation (403): unknown",
  };
  for (const auto& text : expected) {
    auto answer = run_guest("guest_invitation_new", invite({{"wasmBatch", true}}));
    ASSERT_FALSE(answer.has_value()) << text;
    EXPECT_EQ(answer.error(), text);
  }
}

TEST(GuestInvitation, ATargetWithoutPoolIsRefusedAfterTheHomeIsFound) {
  wf::test::TempHome home;
  {
    auto answer = run_guest("guest_invitation_new", invite({{"native", true}}));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), guest_elsewhere) << "no hub home at all comes before the target";
  }
  HubKit kit;
  wf::test::HubHomeLayout layout;
  layout.control_plane_url = kit.hub.url();
  layout.ca_pem = kit.ca.pem();
  layout.pool_id.reset();
  wf::test::write_hub_home(kit.home, layout, wf::test::HubHomeVia::variable);
  for (const char* name : {"guest_invitation_new", "guests_list", "guest_serving_read",
                           "guest_serving_post"}) {
    const Value args = std::string(name) == "guest_invitation_new" ? invite({{"native", false}})
                       : std::string(name) == "guest_serving_post"
                           ? Value{{"servingSet", "host-owned"}, {"requestCeilingPercent", 50}}
                           : Value::object();
    auto answer = run_guest(name, args);
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), "the hub configuration names no pool yet") << name;
  }
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(GuestViews, AJoinedDeviceIsToldWhereTheViewLivesAndSendsNothing) {
  HubKit kit;
  wf::test::write_joined_device(kit.home, kit.hub.url(), kit.ca.pem(), guest_pool_id);
  const std::vector<std::pair<const char*, Value>> calls{
      {"guest_invitation_new", invite({{"native", true}})},
      {"guests_list", Value::object()},
      {"guest_serving_read", Value::object()},
      {"guest_serving_post", {{"servingSet", "consenting-guests"}, {"requestCeilingPercent", 10}}},
      {"guest_admit", {{"nodeId", guest_node}}},
      {"guest_revoke", {{"nodeId", guest_node}}},
  };
  for (const auto& [name, args] : calls) {
    auto answer = run_guest(name, args);
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), guest_elsewhere) << name;
  }
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(GuestViews, ListAndServingReadPassTheHubsAnswerOnWhateverTheStatus) {
  HubKit kit(wf::test::HubHomeVia::pool_record);
  const Value list{{"guests", Value::array({Value{{"nodeId", guest_node}, {"pending", true}}})}};
  const Value settings{{"servingSet", "host-owned"}, {"requestCeilingPercent", 100}};
  for (int status : {200, 403}) {
    kit.hub.on("GET", guests, HubAnswer::json(status, list));
    kit.hub.on("GET", serving, HubAnswer::json(status, settings));
    auto listed = run_guest("guests_list");
    ASSERT_TRUE(listed.has_value()) << listed.error();
    EXPECT_EQ(*listed, (Value{{"body", list}, {"httpStatus", status}, {"hubUrl", kit.configured_url}}));
    auto read = run_guest("guest_serving_read");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read,
              (Value{{"body", settings}, {"httpStatus", status}, {"hubUrl", kit.configured_url}}));
  }
  ASSERT_EQ(kit.hub.requests(guests).size(), 2u);
  expect_bearer(kit.hub.requests(guests)[0], "GET");
  expect_bearer(kit.hub.requests(serving)[1], "GET");

  kit.hub.on("GET", guests, HubAnswer::sized_json(200, wf::hub::small_answer_limit + 1));
  EXPECT_FALSE(run_guest("guests_list").has_value()) << "the list is bounded at 262,144 bytes";
}

TEST(GuestActs, AdmitAndRevokePostAnEmptyObjectAndEchoTheNode) {
  HubKit kit;
  const std::string hyphens(36, '-');
  kit.hub.on("POST", "/v1/operator/nodes/" + guest_node + "/admit",
             HubAnswer::json(202, {{"admitted", true}}));
  kit.hub.on("POST", "/v1/operator/nodes/" + guest_node + "/revoke",
             HubAnswer::json(409, {{"code", "already_revoked"}}));
  kit.hub.on("POST", "/v1/operator/nodes/" + hyphens + "/admit", HubAnswer::empty(404));

  auto admitted = run_guest("guest_admit", {{"nodeId", guest_node}});
  ASSERT_TRUE(admitted.has_value()) << admitted.error();
  EXPECT_EQ(*admitted,
            (Value{{"body", {{"admitted", true}}}, {"httpStatus", 202}, {"nodeId", guest_node}}));
  auto revoked = run_guest("guest_revoke", {{"nodeId", guest_node}});
  ASSERT_TRUE(revoked.has_value()) << revoked.error();
  EXPECT_EQ(*revoked, (Value{{"body", {{"code", "already_revoked"}}},
                             {"httpStatus", 409},
                             {"nodeId", guest_node}}));
  auto odd = run_guest("guest_admit", {{"nodeId", hyphens}});
  ASSERT_TRUE(odd.has_value()) << "where the hyphens stand is not looked at";
  EXPECT_EQ(*odd, (Value{{"body", nullptr}, {"httpStatus", 404}, {"nodeId", hyphens}}));

  auto sent = kit.hub.requests();
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& r : sent) {
    expect_bearer(r, "POST");
    EXPECT_EQ(r.body, "{}");
  }
  for (const std::string& bad :
       {guest_node.substr(1), guest_node.substr(0, 35) + "g", std::string()}) {
    for (const char* name : {"guest_admit", "guest_revoke"}) {
      auto answer = run_guest(name, {{"nodeId", bad}});
      ASSERT_FALSE(answer.has_value()) << name;
      EXPECT_EQ(answer.error(), "the identifier is not a uuid") << name << " " << bad;
    }
  }
  EXPECT_EQ(kit.hub.requests().size(), 3u);
}

TEST(GuestServing, ChecksTheSetBeforeTheCeilingAndPutsBoth) {
  HubKit kit;
  kit.hub.on_sequence("PUT", serving,
                      {HubAnswer::json(202, {{"servingSet", "consenting-guests"}}),
                       HubAnswer::json(400, {{"code", "ceiling_out_of_range"}})});
  struct Case {
    Value set;
    int ceiling;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"public", 0, "the serving set is host-owned or consenting-guests"},
           {"Host-owned", 50, "the serving set is host-owned or consenting-guests"},
           {"host-owned", 0, "the request ceiling is 1 through 100 percent"},
           {"consenting-guests", 101, "the request ceiling is 1 through 100 percent"}}) {
    auto answer = run_guest("guest_serving_post",
                            {{"servingSet", c.set}, {"requestCeilingPercent", c.ceiling}});
    ASSERT_FALSE(answer.has_value()) << c.set;
    EXPECT_EQ(answer.error(), c.error) << c.set << " " << c.ceiling;
  }
  EXPECT_FALSE(run_guest("guest_serving_post",
                         {{"servingSet", "host-owned"}, {"requestCeilingPercent", 256}})
                   .has_value());
  EXPECT_TRUE(kit.hub.requests().empty());

  auto posted = run_guest("guest_serving_post",
                          {{"servingSet", "consenting-guests"}, {"requestCeilingPercent", 1}});
  ASSERT_TRUE(posted.has_value()) << posted.error();
  EXPECT_EQ(*posted, (Value{{"body", {{"servingSet", "consenting-guests"}}}, {"httpStatus", 202}}));
  auto refused = run_guest("guest_serving_post",
                           {{"servingSet", "host-owned"}, {"requestCeilingPercent", 100}});
  ASSERT_TRUE(refused.has_value()) << refused.error();
  EXPECT_EQ((*refused)["httpStatus"], 400);
  auto sent = kit.hub.requests(serving);
  ASSERT_EQ(sent.size(), 2u);
  expect_bearer(sent[0], "PUT");
  EXPECT_EQ(sent[0].body, "{\"requestCeilingPercent\":1,\"servingSet\":\"consenting-guests\"}");
  EXPECT_EQ(sent[1].body, "{\"requestCeilingPercent\":100,\"servingSet\":\"host-owned\"}");
}

}  // namespace
