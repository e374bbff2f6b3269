// The authenticated operator requests against the stand-in hub, with the hub home, the CA
// and the operator credential laid out in a temporary HOME as a hub machine has them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hub/hub_requests.hpp"
#include "support/hub_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::hub::authenticated_get;
using wf::hub::authenticated_send;
using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubHomeVia;
using wf::test::HubKit;

const std::string credential(wf::test::test_credential);
const std::string elsewhere(wf::hub::operator_views_elsewhere);

// The credential never shows in what a request answers or refuses.
template <class T>
void expect_no_credential(const wf::Result<T>& result) {
  if (result) return;
  EXPECT_EQ(result.error().find(credential), std::string::npos) << result.error();
}

TEST(AuthenticatedRequests, GetCarriesExactlyTheBearerAndAnswersThePassThrough) {
  HubKit kit;
  kit.hub.on("GET", "/v1/operator/job-groups",
             HubAnswer::json(200, {{"groups", Value::array({{{"groupId", "g1"}}})}}));
  auto answer = authenticated_get("v1/operator/job-groups?limit=50", 4194304);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, (Value{{"groups", Value::array({{{"groupId", "g1"}}})}}));
  EXPECT_EQ(answer->hub_url, kit.configured_url);
  EXPECT_EQ(wf::hub::pass_through(answer->body, answer->status),
            (Value{{"body", answer->body}, {"httpStatus", 200}}));

  auto requests = kit.hub.requests("/v1/operator/job-groups");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1/operator/job-groups?limit=50");
  EXPECT_EQ(requests[0].header_values("Authorization"),
            std::vector<std::string>{"Bearer " + credential});
  EXPECT_TRUE(requests[0].header_values("Content-Type").empty());
  EXPECT_TRUE(requests[0].body.empty());
  // Nothing else the client sent carries the credential.
  for (const auto& [name, value] : requests[0].headers) {
    if (name != "Authorization") {
      EXPECT_EQ(value.find(credential), std::string::npos) << name;
    }
  }
}

TEST(AuthenticatedRequests, SendCarriesTheBodyAsCompactJson) {
  HubKit kit;
  kit.hub.on("POST", "/v1/operator/nodes/n/revoke", HubAnswer::json(202, {{"revoked", true}}));
  kit.hub.on("PUT", "/v1/operator/courier", HubAnswer::empty(204));
  auto posted = authenticated_send("POST", "v1/operator/nodes/n/revoke",
                                   Value{{"reason", "gone"}, {"at", 5}});
  ASSERT_TRUE(posted.has_value()) << posted.error();
  EXPECT_EQ(posted->status, 202);
  EXPECT_EQ(posted->body, (Value{{"revoked", true}}));
  auto put = authenticated_send("PUT", "v1/operator/courier", Value::object());
  ASSERT_TRUE(put.has_value()) << put.error();
  EXPECT_EQ(put->status, 204);
  EXPECT_TRUE(put->body.is_null());

  auto revoke = kit.hub.requests("/v1/operator/nodes/n/revoke");
  ASSERT_EQ(revoke.size(), 1u);
  EXPECT_EQ(revoke[0].method, "POST");
  EXPECT_EQ(revoke[0].body, R"({"at":5,"reason":"gone"})");
  EXPECT_EQ(revoke[0].header_values("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(revoke[0].header_values("Authorization"),
            std::vector<std::string>{"Bearer " + credential});
  auto courier = kit.hub.requests("/v1/operator/courier");
  ASSERT_EQ(courier.size(), 1u);
  EXPECT_EQ(courier[0].method, "PUT");
  EXPECT_EQ(courier[0].body, "{}");
}

TEST(AuthenticatedRequests, EveryHttpStatusIsData) {
  HubKit kit;
  for (int status : {200, 201, 202, 301, 302, 400, 401, 403, 404, 409, 422, 429, 500, 502, 503}) {
    SCOPED_TRACE(status);
    const Value body{{"code", "code_" + std::to_string(status)}};
    kit.hub.on("GET", "/v1/operator/x", HubAnswer::json(status, body));
    kit.hub.on("POST", "/v1/operator/y", HubAnswer::json(status, body));
    auto got = authenticated_get("v1/operator/x", 262144);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->status, status);
    EXPECT_EQ(got->body, body);
    auto sent = authenticated_send("POST", "v1/operator/y", Value::object());
    ASSERT_TRUE(sent.has_value()) << sent.error();
    EXPECT_EQ(sent->status, status);
    EXPECT_EQ(sent->body, body);
  }
}

TEST(AuthenticatedRequests, NoRedirectIsFollowed) {
  HubKit kit;
  kit.hub.on("GET", "/v1/operator/old",
             HubAnswer::redirect(307, kit.hub.url() + "v1/operator/new", {{"moved", true}}));
  kit.hub.on("POST", "/v1/operator/old",
             HubAnswer::redirect(308, kit.hub.url() + "v1/operator/new", {{"moved", true}}));
  auto got = authenticated_get("v1/operator/old", 262144);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->status, 307);
  auto sent = authenticated_send("POST", "v1/operator/old", Value::object());
  ASSERT_TRUE(sent.has_value()) << sent.error();
  EXPECT_EQ(sent->status, 308);
  EXPECT_TRUE(kit.hub.requests("/v1/operator/new").empty());
}

TEST(AuthenticatedRequests, AnswersThatAreNotJsonOrTooLargeAreRefused) {
  HubKit kit;
  const std::string not_json = "the hub response was not JSON";
  const std::string too_large = "the hub response exceeds the bounded limit";
  struct Case {
    const char* what;
    HubAnswer answer;
    std::string get;   // expected GET outcome with a limit of 1000: "" for accepted
    std::string send;  // expected POST outcome (bounded at 262,144 bytes)
  };
  const Case cases[] = {
      {"html", HubAnswer::text(502, "<html>bad gateway</html>", "text/html"), not_json, not_json},
      {"empty 204", HubAnswer::empty(204), not_json, ""},
      {"empty 200", HubAnswer::empty(200), not_json, ""},
      {"truncated JSON", HubAnswer::text(200, R"({"a":1)"), not_json, not_json},
      {"duplicate keys", HubAnswer::text(200, R"({"a":1,"a":2})"), not_json, not_json},
      {"trailing text", HubAnswer::text(200, R"({"a":1} and more)"), not_json, not_json},
      {"exactly the GET limit", HubAnswer::sized_json(200, 1000), "", ""},
      {"one byte over the GET limit", HubAnswer::sized_json(200, 1001), too_large, ""},
      {"exactly the send limit", HubAnswer::sized_json(200, 262144), too_large, ""},
      {"one byte over the send limit", HubAnswer::sized_json(200, 262145), too_large, too_large},
      {"over the send limit, chunked", HubAnswer::sized_json(200, 262145).chunked(), too_large,
       too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kit.hub.on("GET", "/v1/operator/x", c.answer);
    kit.hub.on("POST", "/v1/operator/x", c.answer);
    auto got = authenticated_get("v1/operator/x", 1000);
    if (c.get.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.get);
    }
    auto sent = authenticated_send("POST", "v1/operator/x", Value::object());
    if (c.send.empty()) {
      EXPECT_TRUE(sent.has_value()) << sent.error();
    } else {
      ASSERT_FALSE(sent.has_value());
      EXPECT_EQ(sent.error(), c.send);
    }
  }
}

TEST(AuthenticatedRequests, ABodyThatBreaksOffIsToldAsSuch) {
  HubKit kit;
  kit.hub.on("GET", "/v1/operator/x", HubAnswer::text(200, R"({"a":)").truncated(50));
  auto got = authenticated_get("v1/operator/x", 1000);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().starts_with("the hub answered but the body failed: ")) << got.error();
}

TEST(AuthenticatedRequests, ADeviceThatOnlyJoinedSendsNothing) {
  HubKit kit;
  wf::test::write_joined_device(kit.home, kit.hub.url(), kit.ca.pem(),
                                std::string(wf::test::test_pool_id));
  auto got = authenticated_get("v1/operator/nodes", 4194304);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), elsewhere);
  auto sent = authenticated_send("POST", "v1/operator/nodes/x/revoke", Value::object());
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), elsewhere);
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(AuthenticatedRequests, FailuresBeforeSendingPassThroughInOrder) {
  HubKit kit;
  kit.hub.on("GET", "/v1/operator/x", HubAnswer::json(200, Value::object()));
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string expected;
  };
  const fs::path home = kit.hub_home;
  const std::vector<Case> cases = {
      {"no hub at all",
       [&] {
         kit.home.unset_env("ZELPH_HUB_HOME");
         fs::remove_all(kit.home.personal_dir());
       },
       "no pool hub is configured for this app yet: join a pool, create one (Network → Create "
       "a pool), or set ZELPH_HUB_HOME on the hub machine"},
      {"a hub config that is not one",
       [&] { wf::test::write_file(home / "config.json", "{\"schemaVersion\":1}"); },
       "the hub home's config.json is not a hub config"},
      {"no credential file", [&] { fs::remove(home / "secrets" / "operator-credential.json"); },
       "the hub home holds no operator credential"},
      {"a credential others may read",
       [&] {
         fs::permissions(home / "secrets" / "operator-credential.json", fs::perms::group_read,
                         fs::perm_options::add);
       },
       "the operator credential is not a protected bounded regular file owned by this user"},
      {"a credential record of another version",
       [&] {
         wf::test::write_file(home / "secrets" / "operator-credential.json",
                              "{\"schemaVersion\":\"zelph.operator-credential/9\","
                              "\"credential\":\"" +
                                  credential + "\"}",
                              0600);
       },
       "the operator credential record has an unsupported version"},
      {"no CA file", [&] { fs::remove(home / "pki" / "ca.pem"); },
       (home / "pki" / "ca.pem").string() +
           " is unreadable: No such file or directory (os error 2)"},
      {"a CA file with only a key",
       [&] {
         wf::test::write_file(home / "pki" / "ca.pem",
                              "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
       },
       "the pool CA file contains no certificates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case arranges one fault in an otherwise working home of the first kit.
    wf::test::HubHomeLayout layout;
    layout.control_plane_url = kit.hub.url();
    layout.ca_pem = kit.ca.pem();
    fs::remove_all(home);
    wf::test::write_hub_home(kit.home, layout, HubHomeVia::variable);
    c.arrange();
    auto got = authenticated_get("v1/operator/x", 1000);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.expected);
    expect_no_credential(got);
    auto sent = authenticated_send("POST", "v1/operator/x", Value::object());
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), c.expected);
  }
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(AuthenticatedRequests, AHubOfAnotherCaIsUnreachable) {
  HubKit kit;
  wf::test::TestCa stranger("Another pool's CA");
  wf::test::write_file(kit.hub_home / "pki" / "ca.pem", stranger.pem());
  kit.hub.on("GET", "/v1/operator/x", HubAnswer::json(200, Value::object()));
  auto got = authenticated_get("v1/operator/x", 1000);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().starts_with("the hub at " + kit.hub.url() + " is unreachable: "))
      << got.error();
  expect_no_credential(got);
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(AuthenticatedRequests, ACredentialWithALineBreakIsNeverSent) {
  HubKit kit;
  const std::string bad = "opc_first-half\r\nX-Smuggled: second-half";
  wf::test::write_operator_credential(kit.hub_home, bad);
  auto got = authenticated_get("v1/operator/x", 1000);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().starts_with("the hub at " + kit.hub.url() + " is unreachable: "))
      << got.error();
  EXPECT_EQ(got.error().find("first-half"), std::string::npos) << got.error();
  EXPECT_EQ(got.error().find("second-half"), std::string::npos) << got.error();
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(AuthenticatedRequests, AnHttpHubUrlIsUnreachable) {
  HubKit kit;
  const std::string http_url = "http://localhost:" + std::to_string(kit.hub.port()) + "/";
  wf::test::HubHomeLayout layout;
  layout.control_plane_url = http_url;
  layout.ca_pem = kit.ca.pem();
  wf::test::write_hub_home(kit.home, layout, HubHomeVia::variable);
  auto got = authenticated_get("v1/operator/x", 1000);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().starts_with("the hub at " + http_url + " is unreachable: "))
      << got.error();
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(AuthenticatedRequests, APoolCreatedHereIsAskedAtLoopbackAndShownAsConfigured) {
  HubKit kit(HubHomeVia::pool_record);
  kit.hub.on("GET", "/v1/operator/x", HubAnswer::json(200, {{"here", true}}));
  auto got = authenticated_get("v1/operator/x", 1000);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->hub_url, kit.configured_url);
  ASSERT_EQ(kit.hub.requests("/v1/operator/x").size(), 1u);
  EXPECT_EQ(kit.hub.requests("/v1/operator/x")[0].header_values("Host"),
            std::vector<std::string>{"localhost:" + std::to_string(kit.hub.port())});

  kit.hub.stop();
  auto down = authenticated_get("v1/operator/x", 1000);
  ASSERT_FALSE(down.has_value());
  EXPECT_TRUE(down.error().starts_with(
      "the hub at https://localhost:" + std::to_string(kit.hub.port()) + "/ is unreachable: "))
      << down.error();
}

TEST(IdentifierChecks, Uuid) {
  const std::string good = "0b9f8e36-5d0c-4f7e-9a51-2a7c3f1e6d40";
  for (const std::string& text :
       {good, std::string("0B9F8E36-5D0C-4F7E-9A51-2A7C3F1E6D40"), std::string(36, '-'),
        std::string("0b9f8e365d0c-4f7e-9a51-2a7c3f1e6d40-")}) {
    EXPECT_TRUE(wf::hub::validate_uuid_public(text).has_value()) << text;
  }
  for (const std::string& text :
       {good.substr(1), good + "0", std::string("gb9f8e36-5d0c-4f7e-9a51-2a7c3f1e6d40"),
        std::string("0b9f8e36-5d0c-4f7e-9a51-2a7c3f1e6d4G"),
        std::string("0b9f8e36-5d0c-4f7e-9a51-2a7c3f1e6d4/"), std::string()}) {
    auto checked = wf::hub::validate_uuid_public(text);
    ASSERT_FALSE(checked.has_value()) << text;
    EXPECT_EQ(checked.error(), "the identifier is not a uuid");
  }
}

TEST(IdentifierChecks, ModelDigest) {
  const std::string hex(64, 'a');
  EXPECT_TRUE(wf::hub::validate_model_digest_public("sha256:" + hex).has_value());
  EXPECT_TRUE(wf::hub::validate_model_digest_public(
                  "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")
                  .has_value());
  for (const std::string& text :
       {"sha256:" + std::string(64, 'A'), "SHA256:" + hex, "sha256:" + hex.substr(1),
        "sha256:" + hex + "a", "sha512:" + hex, "sha256:" + hex.substr(1) + "g", hex}) {
    auto checked = wf::hub::validate_model_digest_public(text);
    ASSERT_FALSE(checked.has_value()) << text;
    EXPECT_EQ(checked.error(), "the model digest is not a sha256 digest");
  }
}

}  // namespace
