// The stand-in pool's social messaging through the application's own commands (wendlefax-invoke):
// a message sent to its bot is read from the staged file and comes back in its thread with the
// bot's answer, a sealed document taught becomes a ready collection, and the bridge it starts
// with is disconnected.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/json_text.hpp"
#include "standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::invoke;


class StandinSocialTest : public wf::test::StandinPoolFixture {};

TEST_F(StandinSocialTest, AMessageToItsBotComesBackInItsThread) {
  Value bots = invoke("bots_list");
  ASSERT_EQ(bots["ok"]["status"], "ok") << bots.dump();
  const std::string bot = bots["ok"]["bots"][0]["botId"];
  const std::string thread = "7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f";
  Value sent = invoke("messages_send", {{"threadId", thread}, {"recipientDeviceId", bot}, {"text", "hello pool"}});
  ASSERT_EQ(sent["ok"]["status"], "ok") << sent.dump();

  Value threads = invoke("messages_threads");
  ASSERT_EQ(threads["ok"]["threads"].size(), 1u) << threads.dump();
  EXPECT_EQ(threads["ok"]["threads"][0]["threadId"], thread);
  Value read = invoke("messages_read", {{"threadId", thread}});
  ASSERT_EQ(read["ok"]["messages"].size(), 2u) << read.dump();
  EXPECT_EQ(read["ok"]["messages"][0]["text"], "hello pool");
  EXPECT_EQ(read["ok"]["messages"][0]["direction"], "out");
  EXPECT_EQ(read["ok"]["messages"][1]["direction"], "in");
}

// The collection of that name in a collections_list answer, or null.
Value named(const Value& listed, const std::string& name) {
  for (const auto& collection : listed["ok"]["collections"]) {
    if (collection["name"] == name) return collection;
  }
  return nullptr;
}

TEST_F(StandinSocialTest, ATaughtDocumentBecomesAReadyCollection) {
  Value taught = invoke("collections_teach",
                        {{"sealedFileId", "f-1"}, {"name", "Handbook"}, {"collectionName", "Manuals"}});
  ASSERT_EQ(taught["ok"]["status"], "ok") << taught.dump();
  Value listed = invoke("collections_list");
  const Value manuals = named(listed, "Manuals");
  ASSERT_TRUE(manuals.is_object()) << listed.dump();
  EXPECT_EQ(manuals["state"], "ready");
  Value forgotten = invoke("collections_forget", {{"collectionId", manuals["collectionId"]}});
  EXPECT_EQ(forgotten["ok"]["status"], "ok");
  EXPECT_TRUE(named(invoke("collections_list"), "Manuals").is_null());
}

// The page's knowledge rows and the Apps card's bridge row have something to show: a
// collection taught before the start, and a Telegram bridge that Revoke disconnects.
TEST_F(StandinSocialTest, ItStartsWithACollectionAndAConnectedBridgeThatDisconnects) {
  const Value field = named(invoke("collections_list"), "Field manuals");
  ASSERT_TRUE(field.is_object());
  EXPECT_EQ(field["state"], "ready");
  EXPECT_EQ(field["sources"].size(), 2u);

  Value status = invoke("control_status");
  const Value telegram = status["ok"]["bridges"]["telegram"];
  ASSERT_TRUE(telegram.is_object()) << status.dump();
  EXPECT_EQ(telegram["connected"], true);
  EXPECT_EQ(telegram["botName"], "Pemblo");
  EXPECT_EQ(telegram["paired"].size(), 1u);
  EXPECT_EQ(invoke("bridge_telegram_pair_code")["ok"]["code"], "314159");

  Value disconnected = invoke("bridge_telegram_disconnect");
  EXPECT_EQ(disconnected["ok"]["status"], "ok") << disconnected.dump();
  EXPECT_EQ(invoke("control_status")["ok"]["bridges"]["telegram"]["connected"], false);
  EXPECT_EQ(invoke("bridge_telegram_pair_code")["ok"]["code"], "bridge_not_connected");
}

}  // namespace
