// The tool door's and the site keys' daemon commands against a fake agent: the request lines
// byte for byte, the daemon's answers unchanged, and the checks that send nothing.

#include <gtest/gtest.h>

#include <string>

#include "core/json_text.hpp"
#include "grants/commands.hpp"
#include "support/daemon_kit.hpp"
#include "support/table_command.hpp"

namespace {

using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::DaemonHome;

const std::string door_uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string tag = R"("schemaVersion":"zelph.agent-control/1")";

Value facts() {
  return {{"label", "  Shop chat "},
          {"allowedOrigins", Value::array({"https://shop.example", "http://127.0.0.1:8080"})},
          {"botId", door_uuid},
          {"perMinute", 60},
          {"perDay", 100000},
          {"maxAnswerTokens", 512}};
}

TEST(DoorRequests, TheLinesGoOutByteForByte) {
  DaemonHome home;
  home.agent.otherwise(AgentAnswer::ok());
  const std::string digest(64, 'c');
  Value mint = facts();
  mint["cardSha256"] = digest;
  struct Case {
    const char* command;
    Value args;
    std::string line;
  };
  const std::string origins = R"(["https://shop.example","http://127.0.0.1:8080"])";
  const Case cases[] = {
      {"tools_card",
       {{"toolName", "say.hello"}, {"callerKind", "device"}, {"callerId", door_uuid}},
       "{" + tag + R"(,"tools":{"callerId":")" + door_uuid +
           R"(","callerKind":"device","toolName":"say.hello"},"verb":"tools-card"})"},
      {"tools_grant",
       {{"toolName", "say.hello"},
        {"callerKind", "bot"},
        {"callerId", door_uuid},
        {"cardSha256", digest}},
       "{" + tag + R"(,"tools":{"acknowledged":true,"callerId":")" + door_uuid +
           R"(","callerKind":"bot","cardSha256":")" + digest +
           R"(","toolName":"say.hello"},"verb":"tools-grant"})"},
      {"tools_revoke",
       {{"grantId", door_uuid}},
       "{" + tag + R"(,"tools":{"grantId":")" + door_uuid + R"("},"verb":"tools-revoke"})"},
      {"tools_kill",
       {{"callId", door_uuid}},
       "{" + tag + R"(,"tools":{"callId":")" + door_uuid + R"("},"verb":"tools-kill"})"},
      {"tools_set_label",
       {{"label", "  kitchen  "}},
       "{" + tag + R"(,"tools":{"label":"kitchen"},"verb":"tools-label"})"},
      {"site_keys_list", Value::object(), "{" + tag + R"(,"verb":"site-keys-list"})"},
      {"site_keys_card", facts(),
       "{" + tag + R"(,"siteKeys":{"allowedOrigins":)" + origins + R"(,"botId":")" + door_uuid +
           R"(","label":"Shop chat","maxAnswerTokens":512,"perDay":100000,"perMinute":60},)"
           R"("verb":"site-keys-card"})"},
      {"site_key_mint", mint,
       "{" + tag + R"(,"siteKeys":{"acknowledged":true,"allowedOrigins":)" + origins +
           R"(,"botId":")" + door_uuid + R"(","cardSha256":")" + digest +
           R"(","label":"Shop chat","maxAnswerTokens":512,"perDay":100000,"perMinute":60},)"
           R"("verb":"site-keys-mint"})"},
      {"site_key_revoke",
       {{"keyId", door_uuid}},
       "{" + tag + R"(,"siteKeys":{"keyId":")" + door_uuid + R"("},"verb":"site-keys-revoke"})"},
  };
  for (const auto& c : cases) {
    home.agent.clear_requests();
    auto got = wf::test::run_grants_command(c.command, c.args);
    ASSERT_TRUE(got) << c.command << ": " << got.error();
    EXPECT_EQ((*got)["status"], "ok");
    ASSERT_EQ(home.agent.requests().size(), 1u) << c.command;
    EXPECT_EQ(home.agent.requests()[0].raw, c.line) << c.command;
  }
}

TEST(DoorRequests, ARefusalIsTheAnswer) {
  DaemonHome home;
  home.agent.on("tools-revoke", AgentAnswer::refused("grant_unknown", "No such grant."));
  auto got = wf::test::run_grants_command("tools_revoke", {{"grantId", door_uuid}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["code"], "grant_unknown");
  EXPECT_EQ((*got)["cause"], "No such grant.");
}

TEST(DoorRequests, RefusedArgumentsSendNothing) {
  DaemonHome home;
  home.agent.otherwise(AgentAnswer::ok());
  auto with = [](Value v, const std::string& key, Value value) {
    v[key] = std::move(value);
    return v;
  };
  const Value card{{"toolName", "say"}, {"callerKind", "device"}, {"callerId", door_uuid}};
  const Value grant = with(card, "cardSha256", std::string(64, 'c'));
  Value mint = facts();
  mint["cardSha256"] = std::string(64, 'c');
  struct Case {
    const char* command;
    Value args;
    std::string error;
  };
  const std::string sixty_threes(60 * 3, 'x');
  std::string sixty_wide;
  for (int i = 0; i < 60; ++i) sixty_wide += "\xE2\x82\xAC";
  const std::string card_words = "a label is 1 through 60 characters and one to eight origins are named";
  const Case cases[] = {
      {"tools_card", with(card, "toolName", "Tool"),
       "a tool name is a plain identifier and a caller is a bot or a device"},
      {"tools_card", with(card, "toolName", std::string(65, 't')),
       "a tool name is a plain identifier and a caller is a bot or a device"},
      {"tools_card", with(card, "callerKind", "Bot"),
       "a tool name is a plain identifier and a caller is a bot or a device"},
      {"tools_card", with(card, "callerId", std::string(35, 'a')), "the identifier is not a uuid"},
      {"tools_grant", with(grant, "callerKind", "Bot"), "the grant's fields are out of bounds"},
      {"tools_grant", with(grant, "cardSha256", std::string(63, 'c')),
       "the grant's fields are out of bounds"},
      {"tools_set_label", {{"label", "   "}}, "a label is 1 through 32 characters"},
      {"tools_set_label", {{"label", std::string(33, 'l')}}, "a label is 1 through 32 characters"},
      {"tools_kill", {{"callId", "x"}}, "the identifier is not a uuid"},
      {"site_keys_card", with(facts(), "label", std::string(61, 'l')), card_words},
      {"site_keys_card", with(facts(), "label", "   "), card_words},
      {"site_keys_card", with(facts(), "allowedOrigins", Value::array()), card_words},
      {"site_keys_card",
       with(facts(), "allowedOrigins", Value::array({"https://a", "https://b", "https://c",
                                                     "https://d", "https://e", "https://f",
                                                     "https://g", "https://h", "https://i"})),
       card_words},
      {"site_keys_card", with(facts(), "allowedOrigins", Value::array({"http://"})), card_words},
      {"site_keys_card", with(facts(), "allowedOrigins", Value::array({std::string(256, 'o')})),
       card_words},
      {"site_keys_card", with(facts(), "allowedOrigins", Value::array({"https://a b"})), card_words},
      {"site_keys_card", with(facts(), "allowedOrigins", Value::array({"https://a\xC2\xA0" "b"})),
       card_words},
      {"site_keys_card", with(facts(), "botId", std::string(35, 'b')), "the identifier is not a uuid"},
      {"site_key_mint", with(mint, "label", std::string(61, 'l')), "the mint's fields are out of bounds"},
      {"site_key_revoke", {{"keyId", "k"}}, "the identifier is not a uuid"},
  };
  for (const auto& c : cases) {
    auto got = wf::test::run_grants_command(c.command, c.args);
    ASSERT_FALSE(got) << c.command << " " << c.args.dump();
    EXPECT_EQ(got.error(), c.error) << c.command << " " << c.args.dump();
  }
  EXPECT_TRUE(home.agent.requests().empty());

  // The bounds count characters, not bytes; a caller of 36 hyphens is the daemon's to judge.
  EXPECT_TRUE(wf::test::run_grants_command("site_keys_card", with(facts(), "label", sixty_wide)));
  std::string thirty_two;
  for (int i = 0; i < 32; ++i) thirty_two += "\xE2\x82\xAC";
  EXPECT_TRUE(wf::test::run_grants_command("tools_set_label", {{"label", thirty_two}}));
  EXPECT_TRUE(
      wf::test::run_grants_command("tools_card", with(card, "callerId", std::string(36, '-'))));
  EXPECT_TRUE(wf::test::run_grants_command("site_keys_card", with(facts(), "perMinute", 0)));
  auto negative = wf::test::run_grants_command("site_keys_card", with(facts(), "perMinute", -1));
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().rfind("invalid args `perMinute` for command `site_keys_card`", 0), 0u);
}

}  // namespace
