// The gateway's answer envelope and the page's refusals, and the shapes of the secrets.

#include <gtest/gtest.h>

#include "vistrel/app_client.hpp"
#include "vistrel/public_refusal.hpp"

namespace {

using wf::vistrel::decode_gateway;
using wf::vistrel::PublicRefusal;

// The rows vary the HTTP status and the body together. Success needs three things at once: status
// 200, the exact schema tag and "ok". An "ok" under 404 therefore counts as no valid answer, while
// a refusal is recognised under 200 as well as 400, 403 and 409.
TEST(GatewayEnvelope, DecodesOkRefusedAndEverythingElse) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::optional<std::string> code;  // nothing: accepted
  };
  // A bare key and value without braces, so a row can append further keys; rows about a missing or
  // different tag spell out the whole body.
  const std::string tag = R"("schemaVersion":"zelph.app-gateway/1")";
  // A refusal's own code comes through only for vistrel_handoff_busy. A missing, numeric or
  // upper-case code becomes app_gateway_refused, and so does the well-formed app_token_revoked, so
  // good spelling alone does not carry a code to the caller.
  const std::vector<Case> cases = {
      {200, "{" + tag + R"(,"status":"ok"})", std::nullopt},
      {404, "{" + tag + R"(,"status":"ok"})", "app_gateway_response_invalid"},
      {500, "{" + tag + R"(,"status":"ok"})", "app_gateway_response_invalid"},
      {200, "[]", "app_gateway_response_invalid"},
      {200, "null", "app_gateway_response_invalid"},
      {200, "", "app_gateway_response_invalid"},
      {200, R"({"status":"ok"})", "app_gateway_response_invalid"},
      {200, R"({"schemaVersion":"zelph.app-gateway/2","status":"ok"})", "app_gateway_response_invalid"},
      {200, "{" + tag + R"(,"status":"pending"})", "app_gateway_response_invalid"},
      {400, "{" + tag + R"(,"status":"refused"})", "app_gateway_refused"},
      {400, "{" + tag + R"(,"status":"refused","code":42})", "app_gateway_refused"},
      {400, "{" + tag + R"(,"status":"refused","code":"APP_TOKEN_INVALID"})", "app_gateway_refused"},
      {403, "{" + tag + R"(,"status":"refused","code":"app_token_revoked"})", "app_gateway_refused"},
      {200, "{" + tag + R"(,"status":"refused","code":"vistrel_handoff_busy"})", "vistrel_handoff_busy"},
      {409, "{" + tag + R"(,"status":"refused","code":"vistrel_handoff_busy"})", "vistrel_handoff_busy"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_gateway(c.status, c.body);
    if (c.code) {
      ASSERT_FALSE(decoded) << c.body;
      EXPECT_EQ(decoded.error().code, *c.code) << c.body;
      EXPECT_FALSE(decoded.error().message);
    } else {
      ASSERT_TRUE(decoded) << c.body;
      EXPECT_EQ((*decoded)["status"], "ok");
    }
  }
}

TEST(PublicRefusal, KeepsTheFirst240CharactersAndShowsItsCauseOnlyWhenThereIsOne) {
  std::string long_text;
  // Each "é" is two bytes in UTF-8, so the input is 300 characters in 600 bytes. Cutting by bytes
  // would leave 240 bytes, not the 480 expected below.
  for (int i = 0; i < 300; ++i) long_text += "é";
  const PublicRefusal cut = PublicRefusal::make("c", long_text);
  EXPECT_EQ(cut.message->size(), 480u);  // 240 characters of two bytes
  EXPECT_EQ(PublicRefusal::make("c").to_page(), (wf::json::Value{{"code", "c"}}));
  EXPECT_EQ(PublicRefusal::make("c", "why").to_page(),
            (wf::json::Value{{"code", "c"}, {"cause", "why"}}));
}

TEST(AppToken, TheShapeOfTokensAndIdentifiers) {
  const std::string id = "3f6c2a10-7b4e-4d8a-9c1e-5a2b7d9e0f14";
  const std::string tail(43, 'x');
  const std::string token = "zelph_app_v1_" + id + "." + tail;
  // 13 bytes of prefix, 36 of identifier, one dot and 43 of tail make 93.
  EXPECT_EQ(token.size(), 93u);
  EXPECT_TRUE(wf::vistrel::app_token_shape(token, id));
  EXPECT_FALSE(wf::vistrel::app_token_shape(token.substr(0, 92), id));
  EXPECT_FALSE(wf::vistrel::app_token_shape(token + "x", id));
  // Still 93 bytes long, so only the character "=" can be the reason for the refusal.
  EXPECT_FALSE(wf::vistrel::app_token_shape(token.substr(0, 92) + "=", id));
  // The identifier is well formed but differs in its first digit: the token must carry the very
  // identifier it is checked against.
  EXPECT_FALSE(wf::vistrel::app_token_shape(token, "4f6c2a10-7b4e-4d8a-9c1e-5a2b7d9e0f14"));
  EXPECT_FALSE(wf::vistrel::app_token_shape("zelph_app_v2_" + id + "." + tail, id));
  EXPECT_TRUE(wf::vistrel::uuid_shape("3F6C2A10-7B4E-4D8A-9C1E-5A2B7D9E0F14"));
  EXPECT_FALSE(wf::vistrel::uuid_shape("3f6c2a10-7b4e-4d8a-9c1e-5a2b7d9e0f1"));
  EXPECT_FALSE(wf::vistrel::uuid_shape("3f6c2a10-7b4e-4d8a-9c1e-5a2b7d9e0f1g"));
  EXPECT_TRUE(wf::vistrel::secret_shape(tail));
  EXPECT_FALSE(wf::vistrel::secret_shape(tail + "x"));
  // The first character is replaced, not added, which keeps the length at 43 and leaves "+" as the
  // only difference.
  EXPECT_FALSE(wf::vistrel::secret_shape("+" + tail.substr(1)));
}

}  // namespace
