// Social messaging in the real wendlefax program on a display of the test's own, against a
// fake agent daemon that keeps threads and collections and a fake hub that lists one sealed
// file: a message typed in the Messages card is sent, and read back in its thread into the
// answer log; a sealed document is taught through the Teach section's consent card.
// Screenshots go to $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/json_text.hpp"
#include "e2e_run.hpp"
#include "support/fake_agent.hpp"
#include "support/fake_hub.hpp"
#include "support/hub_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::AgentRequest;
using wf::test::eventually;
using wf::test::ProgramRun;

constexpr const char* social_node = "e2e-node";
constexpr const char* social_bot = "0f3c2a91-7d4e-4b6a-9c1f-5e8d7a6b4c3d";
constexpr const char* sealed_file = "f1a2b3c4-0000-4000-8000-000000000001";

class SocialEndToEnd : public wf::test::DaemonRun {
 protected:
  void arrange() override {
    daemon.agent.on("status", daemon.status_ok(social_node));
    daemon.agent.on(
        "bots-list",
        AgentAnswer::ok({{"bots", Value::array({{{"botId", social_bot},
                                                 {"name", "Ada"},
                                                 {"hostedHere", true},
                                                 {"dailyCompletionTokenBudget", 500}}})}}));
    daemon.agent.on("messages-send", [&](const AgentRequest& request) {
      const Value& m = (*request.parsed)["messages"];
      std::lock_guard lock(m_lock);
      thread_id = m["threadId"];
      sent_text = wf::test::read_file(m["textPath"].get<std::string>());
      return AgentAnswer::ok();
    });
    daemon.agent.on("messages-threads", [&](const AgentRequest&) {
      std::lock_guard lock(m_lock);
      Value threads = Value::array();
      if (!thread_id.empty()) {
        threads.push_back(
            {{"threadId", thread_id}, {"participants", {social_bot}}, {"messages", 2}});
      }
      return AgentAnswer::ok({{"threads", threads}});
    });
    daemon.agent.on("messages-read", [&](const AgentRequest&) {
      std::lock_guard lock(m_lock);
      return AgentAnswer::ok({{"messages", Value::array({{{"direction", "out"}, {"text", sent_text}},
                                                         {{"direction", "in"}, {"text", "Hello from Ada."}}})}});
    });
    daemon.agent.on("messages-mark-read", AgentAnswer::ok());
    daemon.agent.on(
        "consume-pool",
        AgentAnswer::ok({{"nodes", Value::array({{{"nodeId", social_node}, {"teaches", true}}})}}));
    daemon.agent.on("collections-teach", [&](const AgentRequest&) {
      std::lock_guard lock(m_lock);
      taught = true;
      return AgentAnswer::ok({{"shardCount", 1}, {"replicaCount", 1}, {"state", "building"}});
    });
    daemon.agent.on("collections-list", [&](const AgentRequest&) {
      std::lock_guard lock(m_lock);
      Value collections = Value::array();
      if (taught) {
        collections.push_back({{"collectionId", "c-1"}, {"name", "Manuals"}, {"state", "ready"},
                               {"sources", Value::array({{{"chunkCount", 12}, {"shards", Value::array()}}})}});
      }
      return AgentAnswer::ok({{"collections", collections}});
    });
    hub.emplace(ca);
    hub->on("GET", "/v1/operator/sealed-files",
            wf::test::HubAnswer::json(200, {{"files", Value::array({{{"fileId", sealed_file},
                                                                     {"sizeBytes", 336000},
                                                                     {"state", "sealed"}}})}}));
    wf::test::write_hub_home(daemon.home, wf::test::HubHomeLayout{hub->url(), ca.pem()},
                             wf::test::HubHomeVia::variable);
  }

  std::unique_ptr<ProgramRun> start() {
    auto app = start_app("page call bots_list");
    // The first readings drawn: the bot as the recipient, and the sealed file to teach.
    EXPECT_TRUE(eventually([&] { return !daemon.agent.requests("bots-list").empty(); }));
    EXPECT_TRUE(holds("Ada")) << everything_named();
    return app;
  }

  wf::test::TestCa ca;
  std::optional<wf::test::FakeHub> hub;
  std::mutex m_lock;
  std::string thread_id;
  std::string sent_text;
  bool taught = false;
};

TEST_F(SocialEndToEnd, AMessageIsSentAndReadBackInItsThread) {
  auto app = start();
  wf::test::PageKeys keys(*input, *window, area);
  keys.take_keyboard();
  // The only bot is already the chosen recipient: on to the text.
  ASSERT_TRUE(keys.focus("Message", "entry"));
  input->type("hello pool");
  ASSERT_TRUE(keys.focus("Send"));
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("messages-send").empty(); }, 20s))
      << app->output();
  {
    std::lock_guard lock(m_lock);
    EXPECT_EQ(sent_text, "hello pool");
    EXPECT_EQ((*daemon.agent.requests("messages-send")[0].parsed)["messages"]["recipientDeviceId"],
              social_bot);
  }
  keep("social-message-sent.png");

  // The thread list is read again; its one row's Read button follows the Send button.
  ASSERT_TRUE(eventually([&] { return daemon.agent.requests("messages-threads").size() >= 2; }, 20s));
  ASSERT_TRUE(appears("push button", "Read")) << everything_named();
  ASSERT_TRUE(keys.focus("Read", "push button", false, 5));
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("messages-read").empty(); }, 20s))
      << app->output();
  ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("messages-mark-read").empty(); }, 20s));
  std::lock_guard lock(m_lock);
  EXPECT_EQ((*daemon.agent.requests("messages-read")[0].parsed)["messages"]["threadId"], thread_id);
  keep("social-thread-read.png");
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(SocialEndToEnd, ASealedDocumentIsTaughtThroughTheConsentCard) {
  auto app = start();
  ASSERT_TRUE(app->wait_for_output("page call hub_sealed_files"));
  ASSERT_TRUE(eventually([&] { return !hub->requests("/v1/operator/sealed-files").empty(); }));
  wf::test::PageKeys keys(*input, *window, area);
  ASSERT_TRUE(keys.open_depth());
  ASSERT_TRUE(keys.open_section("Teach"));
  // The file, its name, a new collection's name.
  // A select is named by its label and the option it shows.
  ASSERT_TRUE(keys.focus("Sealed file choose a sealed file…", "combo box")) << everything_named();
  input->key("Down");
  ASSERT_TRUE(keys.focus("Document name", "entry")) << everything_named();
  input->type("handbook");
  ASSERT_TRUE(keys.focus("New collection's name", "entry")) << everything_named();
  input->type("manuals");
  ASSERT_TRUE(keys.focus("Teach your pool with it…")) << everything_named();
  input->key("Return");
  // The card takes the focus onto its accept button.
  ASSERT_TRUE(eventually([] {
    return wf::test::focused(wf::test::read_focused("wendlefax"), "push button", "I understand — teach it");
  })) << everything_named();
  keep("social-teach-card.png");
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("collections-teach").empty(); }, 20s))
      << app->output();
  const Value teach = (*daemon.agent.requests("collections-teach")[0].parsed)["collections"];
  EXPECT_EQ(teach["sealedFileId"], sealed_file);
  EXPECT_EQ(teach["name"], "handbook");
  EXPECT_EQ(teach["collectionName"], "manuals");
  EXPECT_EQ(teach["replicaCount"], 1);
  EXPECT_TRUE(fs::exists(daemon.home.personal_dir() / "teach-consent.json"));
  ASSERT_TRUE(eventually([&] { return daemon.agent.requests("collections-list").size() >= 2; }, 20s));
  keep("social-collection-taught.png");
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
