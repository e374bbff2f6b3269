// The stand-in pool's access grants as scripts/try shows them, through the
// application's own commands (wendlefax-invoke): a tool's card, its consent and
// grant, the grant in the status and its revocation; a site key's card,
// consent, mint, listing and revocation; and the crews lists, empty, with every
// other crews verb refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/json_text.hpp"
#include "core/encoding.hpp"
#include "standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::invoke;


std::string digest_of(const Value &card) {
  // Hashes the card's text itself, not its JSON quoting, and drops the first seven characters of
  // the digest so that the rest compares with the bare cardSha256 field.
  return ::wf::sha256_digest(card.get<std::string>()).substr(7);
}

class StandinGrantsTest : public wf::test::StandinPoolFixture {};

TEST_F(StandinGrantsTest, AToolIsGrantedFromItsCardAndRevoked) {
  Value status = invoke("control_status")["ok"];
  const std::string node = status["nodeId"];
  ASSERT_EQ(status["tools"]["offers"][0]["name"], "say-hello") << status.dump();
  // The caller is this very device, named by the node id from the status. The same three fields
  // ask for the card and, with its digest added, make the consent and the grant.
  const Value ask{{"toolName", "say-hello"}, {"callerKind", "device"}, {"callerId", node}};
  Value card = invoke("tools_card", ask)["ok"];
  ASSERT_EQ(card["status"], "ok") << card.dump();
  // Recomputing the digest ties the hash the grant will quote to the text that was shown.
  EXPECT_EQ(card["cardSha256"], digest_of(card["card"]));

  Value grant = ask;
  grant["cardSha256"] = card["cardSha256"];
  // The consent is recorded before the grant is asked for, and both quote the same card digest.
  EXPECT_EQ(invoke("tool_consent_accept", grant)["ok"]["recorded"], true);
  EXPECT_EQ(invoke("tools_grant", grant)["ok"]["status"], "ok");
  const Value grants = invoke("control_status")["ok"]["tools"]["grants"];
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0]["caller"]["id"], node);

  // Sixty-four letters a have the form of a SHA-256 digest in hex but do not match the card, so
  // the refusal is about the card and not about a malformed value.
  Value stale = grant;
  stale["cardSha256"] = std::string(64, 'a');
  EXPECT_EQ(invoke("tools_grant", stale)["ok"]["code"], "card_stale");
  // No call of the tool is running, so revoking the grant stops none.
  EXPECT_EQ(invoke("tools_revoke", {{"grantId", grants[0]["grantId"]}})["ok"]["inFlightKilled"], 0);
  // A revoked grant stays in the list and gains a revokedAt field; it is not removed.
  EXPECT_TRUE(invoke("control_status")["ok"]["tools"]["grants"][0].contains("revokedAt"));
  EXPECT_EQ(invoke("tools_set_label", {{"label", " kitchen "}})["ok"]["status"], "ok");
  // The label was sent as " kitchen " and comes back without the surrounding spaces.
  EXPECT_EQ(invoke("control_status")["ok"]["tools"]["deviceLabel"], "kitchen");
}

TEST_F(StandinGrantsTest, ASiteKeyIsMintedFromItsCardListedAndRevoked) {
  // The key answers as the stand-in's one bot: the list the page's bot choices read.
  const Value bots = invoke("bots_list")["ok"]["bots"];
  ASSERT_EQ(bots.size(), 1u) << bots.dump();
  // One set of facts serves for the card and the mint, so the key is minted with the limits, bot
  // and origins the card was made from.
  const Value facts{{"label", "Shop chat"},
                    {"allowedOrigins", Value::array({"https://shop.example"})},
                    {"botId", bots[0]["botId"]},
                    {"perMinute", 60},
                    {"perDay", 100000},
                    {"maxAnswerTokens", 512}};
  Value card = invoke("site_keys_card", facts)["ok"];
  ASSERT_EQ(card["status"], "ok") << card.dump();
  Value mint = facts;
  // The mint quotes the digest computed here from the card's text; the next check shows that it
  // equals the one the pool gave.
  mint["cardSha256"] = digest_of(card["card"]);
  EXPECT_EQ(card["cardSha256"], mint["cardSha256"]);
  // The consent carries the number of origins, 1 for the single address in allowedOrigins, not the
  // addresses. The expected entries value is 1 after this first consent.
  EXPECT_EQ(
      invoke("site_key_consent_accept", {{"label", "Shop chat"},
                                         {"botId", facts["botId"]},
                                         {"origins", 1},
                                         {"cardSha256", mint["cardSha256"]}})["ok"]["entries"],
      1);
  Value minted = invoke("site_key_mint", mint)["ok"];
  ASSERT_EQ(minted["status"], "ok") << minted.dump();
  EXPECT_TRUE(minted["key"].is_string());
  // The row is read before the revocation because its keyId is what names the key to revoke.
  Value rows = invoke("site_keys_list")["ok"]["siteKeys"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["label"], "Shop chat");
  EXPECT_EQ(invoke("site_key_revoke", {{"keyId", rows[0]["keyId"]}})["ok"]["status"], "ok");
  // The list is fetched anew, since rows still holds the state from before the revocation.
  EXPECT_TRUE(invoke("site_keys_list")["ok"]["siteKeys"][0].contains("revokedAt"));
}

TEST_F(StandinGrantsTest, CrewsListsAreEmptyAndOtherCrewsVerbsAreRefused) {
  // Comparing with an empty array is stricter than checking the size: a missing or null list would
  // fail.
  EXPECT_EQ(invoke("crews_connections_list")["ok"]["connections"], Value::array());
  EXPECT_EQ(invoke("crews_instances_list")["ok"]["instances"], Value::array());
  // The refusal arrives under "ok" as a status and a code, since the command itself succeeded in
  // getting an answer.
  Value removed = invoke("crews_instance_remove", {{"instanceId", std::string(36, 'a')}})["ok"];
  EXPECT_EQ(removed["status"], "refused");
  EXPECT_EQ(removed["code"], "provider_key_custody_unavailable");
}

}  // namespace
