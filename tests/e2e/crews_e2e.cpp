// The Agents section's crews panels in the real program, driven with the keyboard of a display
// of the test's own against a fake agent daemon: a Claude key connected through the connect
// panel, an agent named for it, and one family of its ceiling raised through the card the
// daemon rendered (the raise carries that card's digest). The shipped page keeps this frame
// hidden; these tests run wendlefax-shown-page, the same program whose page shows it.
// Elements are found by the names a screen reader hears. Screenshots of each step, in the day
// and the night look, are kept under $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "core/encoding.hpp"
#include "core/json_text.hpp"
#include "e2e_run.hpp"
#include "support/fake_agent.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::AgentRequest;
using wf::test::eventually;

constexpr const char* node = "3f6c2a10-7b4e-4d8a-9c1e-5a2b7d9e0f14";
constexpr const char* connection_id = "c0000000-0000-4000-8000-000000000001";
constexpr const char* window_id = "d0000000-0000-4000-8000-000000000001";
constexpr const char* instance_id = "e0000000-0000-4000-8000-000000000001";
constexpr const char* card_text =
    "What Ada may do\n\nRooms: speak in the rooms you share with it.\nPool: run on your pool's "
    "machines.\nTools: none yet.\nStorage: none yet.\nSpend: from Work key, within Acme's credit.\n";

class CrewsEndToEnd : public wf::test::DaemonRun {
 protected:
  CrewsEndToEnd() : DaemonRun(node) {}

  void arrange() override {
    Value status = daemon.status_ok(node);
    status["policyStatus"] = "loaded";
    status["policy"] = Value{{"enabled", true}};
    daemon.agent.on("status", status);
    serve_crews();
  }

  // The daemon's crews: no connection and no agent until the page adds them; the ceiling's
  // families as the last set asked.
  void serve_crews() {
    daemon.agent.on("crews-connections-list", [this](const AgentRequest&) {
      std::lock_guard guard(lock);
      Value list = Value::array();
      if (connected) list.push_back(connection());
      return AgentAnswer::ok({{"connections", list}});
    });
    daemon.agent.on("crews-instances-list", [this](const AgentRequest&) {
      std::lock_guard guard(lock);
      Value list = Value::array();
      if (added) list.push_back(instance());
      return AgentAnswer::ok({{"instances", list}});
    });
    daemon.agent.on("crews-connection-add", [this](const AgentRequest& request) {
      std::lock_guard guard(lock);
      const Value& crews = (*request.parsed)["crews"];
      // The key travels as a staged file that exists while the daemon is asked.
      std::ifstream staged(crews["keyFile"].get<std::string>(), std::ios::binary);
      std::getline(staged, staged_key);
      connected = true;
      return AgentAnswer::ok({{"connection", connection()}});
    });
    daemon.agent.on("crews-instance-create", [this](const AgentRequest&) {
      std::lock_guard guard(lock);
      added = true;
      return AgentAnswer::ok({{"instance", instance()}});
    });
    daemon.agent.on("crews-ceiling-card", [](const AgentRequest& request) {
      return AgentAnswer::ok({{"card",
                               {{"instanceId", (*request.parsed)["crews"]["instanceId"]},
                                {"text", card_text},
                                {"sha256", ::wf::sha256_digest(card_text)},
                                {"pressOffered", false}}}});
    });
    daemon.agent.on("crews-ceiling-set", [this](const AgentRequest& request) {
      std::lock_guard guard(lock);
      families = (*request.parsed)["crews"]["families"];
      return AgentAnswer::ok({{"instance", instance()}});
    });
  }

  Value connection() const {
    return {{"connectionId", connection_id},
            {"label", "work"},
            {"kind", "provider-platform-api"},
            {"status", "connected"},
            {"workspaceLabel", "agents"},
            {"hostNodeId", node},
            {"window",
             {{"windowId", window_id},
              {"label", "acme"},
              {"grantMicros", 200000000},
              {"usedMicros", 0},
              {"leftMicros", 200000000},
              {"reconciled", false},
              {"resetsOn", "2026-03-05"}}}};
  }

  Value instance() const {
    return {{"instanceId", instance_id}, {"name", "ada"},          {"badge", "ad"},
            {"role", "solo"},            {"state", "available"},   {"modelId", "claude-sonnet-5-5"},
            {"connectionId", connection_id}, {"hostNodeId", node}, {"families", families}};
  }

  // Moves the focus to the element of that name and role; false when it cannot.
  static bool to(wf::test::PageKeys& keys, const char* name, const char* role) {
    return keys.focus(name, role);
  }

  // Connects a key, names an agent and raises Rooms through the card, keeping a screenshot of
  // each panel under the look's suffix.
  void walk(wf::test::Look dark) {
    const std::string look = wf::test::look_suffix(dark);
    auto app = start_app("page call control_status",
                         {.program = wf::test::Program::shown_page, .look = dark, .ready_times = 2});
    wf::test::PageKeys keys(*input, *window, area);
    keep("crews-start" + look + ".png");
    ASSERT_TRUE(keys.open_depth());
    ASSERT_TRUE(keys.open_section("Agents"));
    ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("crews-instances-list").empty(); }, 20s));
    keep("crews-section" + look + ".png");

    ASSERT_TRUE(to(keys, "Connect a Claude key", "push button"));
    input->key("Return");
    ASSERT_TRUE(to(keys, "Name for this key", "entry"));
    input->type("work");
    ASSERT_TRUE(to(keys, "Organization's name", "entry"));
    input->type("acme");
    ASSERT_TRUE(to(keys, "Its monthly credit, in dollars", "entry"));
    input->type("200");
    ASSERT_TRUE(to(keys, "Day of the month its credit resets", "entry"));
    input->type("5");
    ASSERT_TRUE(to(keys, "Workspace's name", "entry"));
    input->type("agents");
    ASSERT_TRUE(to(keys, "API key", "password text"));
    input->type("key123");
    for (const char* check : {"this workspace has a spend limit, at most the organization's monthly credit",
                              "auto-reload is off", "the organization holds no purchased credit"}) {
      ASSERT_TRUE(to(keys, check, "check box"));
      input->key("space");
    }
    keep("crews-connect" + look + ".png");
    ASSERT_TRUE(to(keys, "Connect", "push button"));
    input->key("Return");
    ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("crews-connection-add").empty(); }, 20s));
    const Value add = (*daemon.agent.requests("crews-connection-add")[0].parsed)["crews"];
    EXPECT_EQ(add["kind"], "provider-platform-api");
    EXPECT_EQ(add["label"], "work");
    EXPECT_EQ(add["workspaceLabel"], "agents");
    EXPECT_EQ(add["window"], (Value{{"cycleAnchorDay", 5}, {"grantMicros", 200000000}, {"label", "acme"}}));
    EXPECT_FALSE(add.contains("key"));
    {
      std::lock_guard guard(lock);
      EXPECT_EQ(staged_key, "key123");
    }

    // A successful connect opens "Name the agent" on the new key.
    ASSERT_TRUE(to(keys, "Name", "entry"));
    input->type("ada");
    ASSERT_TRUE(to(keys, "Badge, up to 4 characters", "entry"));
    input->type("ad");
    keep("crews-name-agent" + look + ".png");
    ASSERT_TRUE(to(keys, "Add agent", "push button"));
    input->key("Return");
    ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("crews-instance-create").empty(); }, 20s));
    const Value create = (*daemon.agent.requests("crews-instance-create")[0].parsed)["crews"];
    EXPECT_EQ(create["connectionId"], connection_id);
    EXPECT_EQ(create["name"], "ada");
    EXPECT_EQ(create["badge"], "ad");

    // The new agent's ceiling panel reads its card; Rooms is raised with the card's digest.
    ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("crews-ceiling-card").empty(); }, 20s));
    // The panel takes the focus onto its heading; the card below it may lie under the fold
    // once the new agent's row is drawn above, where the bus does not count it as showing.
    ASSERT_TRUE(holds("Rooms: speak in the rooms you share with it."))
        << "the card is not drawn\n" << everything_named();
    keep("crews-ceiling-card" + look + ".png");
    ASSERT_TRUE(to(keys, "Rooms", "check box"));
    input->key("space");
    ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("crews-ceiling-set").empty(); }, 20s));
    const Value set = (*daemon.agent.requests("crews-ceiling-set")[0].parsed)["crews"];
    EXPECT_EQ(set["instanceId"], instance_id);
    EXPECT_EQ(set["sha256"], ::wf::sha256_digest(card_text));
    EXPECT_EQ(set["families"], (Value{{"pool", "off"}, {"rooms", "allowed"}, {"spend", "off"},
                                      {"storage", "off"}, {"tools", "off"}}));
    ASSERT_TRUE(holds("Rooms: allowed · Pool: off · Tools: off · Storage: off · Spend: off"))
        << "the outcome of the raise is not shown\n" << everything_named();
    keep("crews-ceiling-raised" + look + ".png");
    EXPECT_EQ(app->terminate(), 0);
  }

  std::mutex lock;
  bool connected = false;
  bool added = false;
  std::string staged_key;
  Value families = {{"rooms", "off"}, {"pool", "off"}, {"tools", "off"}, {"storage", "off"}, {"spend", "off"}};
};

TEST_F(CrewsEndToEnd, AKeyIsConnectedAndACeilingRaisedThroughItsCardInTheDayLook) { walk(wf::test::Look::day); }

TEST_F(CrewsEndToEnd, AKeyIsConnectedAndACeilingRaisedThroughItsCardInTheNightLook) { walk(wf::test::Look::night); }

}  // namespace
