// The Agents section of the real wendlefax program, driven with the keyboard of a display of
// the test's own, against a fake agent daemon: a tool granted through its consent card (the
// consent record is on disk before the grant reaches the daemon), a site key minted through
// its card, and a listed site key revoked. Screenshots of each step are kept under
// $WF_BUILD_DIR/test-artifacts/ for a person to look at.
//
// No window manager runs on the test's display, so the window takes the keyboard only once it
// is clicked; the tests click the window-only band and then move with Tab as a keyboard user
// does, to the elements a screen reader names.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "core/encoding.hpp"
#include "core/json_text.hpp"
#include "dispatch/command_table.hpp"
#include "e2e_run.hpp"
#include "support/fake_agent.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::AgentRequest;
using wf::test::ProgramRun;
using wf::test::XScreen;
using wf::test::alike;
using wf::test::eventually;

// A node id of the identifier shape: the device caller of a tool grant is this node.
constexpr const char* grants_node = "3f6c2a10-7b4e-4d8a-9c1e-5a2b7d9e0f14";
constexpr const char* bot = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* listed_key = "9b2d3c4e-1111-4222-8333-444455556666";

// Tab stops of the Agents section that the keyboard walks through.
// From the Agents heading: the label field, Set label, the tool, the caller, Read the card.
constexpr int tabs_heading_to_tool_card = 5;
// Then the site-key form: label, origins, bot, three numbers, Read the card.
constexpr int tabs_tool_card_to_key_label = 1;
constexpr int tabs_key_label_to_key_card = 6;

std::string card_digest(const std::string& text) { return ::wf::sha256_digest(text).substr(7); }

class GrantsEndToEnd : public wf::test::DaemonRun {
 protected:
  GrantsEndToEnd() : DaemonRun(grants_node) {}

  void arrange() override {
    Value status = daemon.status_ok(grants_node);
    status["policyStatus"] = "loaded";
    status["policy"] = Value{{"enabled", true}};
    status["tools"] = Value{{"config", {{"valid", true}}},
                            {"offers", Value::array({{{"name", "say-hello"},
                                                      {"routerName", "e2e__say-hello"},
                                                      {"kind", "program"},
                                                      {"digest", "sha256:abc"},
                                                      {"destructive", false},
                                                      {"timeoutSeconds", 30}}})},
                            {"grants", Value::array()},
                            {"inFlight", Value::array()},
                            {"deviceLabel", grants_node},
                            {"labelDeclared", false}};
    daemon.agent.on("status", status);
    daemon.agent.on("bots-list",
                    AgentAnswer::ok({{"bots", Value::array({{{"botId", bot}, {"name", "Helper"}}})}}));
    daemon.agent.on("site-keys-list", AgentAnswer::ok({{"siteKeys", Value::array()}}));
  }

  std::unique_ptr<ProgramRun> start() { return start_app("page call site_keys_list"); }

  // Opens Depth › Agents with the keyboard; the focus lands on the section's heading.
  XScreen::Picture open_agents() {
    const XScreen::Picture before = capture_when([&](const XScreen::Picture& p) {
      return wf::test::distinct_colours(p, area) > 16;
    });
    wf::test::PageKeys keys(*input, *window, area);
    EXPECT_TRUE(keys.open_depth());
    const XScreen::Picture depth = capture_when([&](const XScreen::Picture& p) {
      return alike(p, before, area) < 0.6;
    });
    EXPECT_TRUE(keys.focus(wf::test::depth_search_name, "entry", /*backwards=*/true, 40));
    input->type("agents");
    // The navigation shows the three matches before the section is opened.
    const XScreen::Picture searched = capture_when([&](const XScreen::Picture& p) {
      return alike(p, depth, area) < 0.97;
    });
    EXPECT_TRUE(keys.focus("Agents", "push button", false, 10));
    input->key("Return");
    return capture_when([&](const XScreen::Picture& p) { return alike(p, searched, area) < 0.7; });
  }
};

TEST_F(GrantsEndToEnd, AToolIsGrantedThroughItsConsentCardAfterTheConsentIsRecorded) {
  const std::string card = "Tool card — say-hello\n\nThe device agent door may run it.\n";
  daemon.agent.on("tools-card", AgentAnswer::ok({{"card", card}, {"cardSha256", card_digest(card)}}));
  const fs::path record = daemon.home.personal_dir() / "tool-consent.json";
  std::atomic<bool> recorded_first{false};
  daemon.agent.on("tools-grant", [&](const AgentRequest&) {
    recorded_first = fs::exists(record);
    return AgentAnswer::ok();
  });

  auto app = start();
  const XScreen::Picture agents = open_agents();
  keep(agents, "agents-tools.png");

  input->keys("Tab", tabs_heading_to_tool_card);
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("tools-card").empty(); }, 20s));
  const XScreen::Picture consent = capture_when([&](const XScreen::Picture& p) {
    return alike(p, agents, area) < 0.98;
  });
  keep(consent, "agents-tool-card.png");
  const Value asked = *daemon.agent.requests("tools-card")[0].parsed;
  EXPECT_EQ(
      asked["tools"],
      (Value{{"callerId", grants_node}, {"callerKind", "device"}, {"toolName", "say-hello"}}));

  // Allow is the next stop after Read the card.
  input->key("Tab");
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("tools-grant").empty(); }, 20s));
  EXPECT_TRUE(recorded_first.load());
  const Value grant = *daemon.agent.requests("tools-grant")[0].parsed;
  EXPECT_EQ(grant["tools"]["cardSha256"], card_digest(card));
  EXPECT_EQ(grant["tools"]["acknowledged"], true);
  auto text = wf::json::parse(
      [&] {
        std::ifstream in(record);
        return std::string(std::istreambuf_iterator<char>(in), {});
      }());
  ASSERT_TRUE(text);
  EXPECT_EQ((*text)["entries"][0]["toolName"], "say-hello");
  EXPECT_EQ((*text)["entries"][0]["cardSha256"], card_digest(card));
  const XScreen::Picture granted = capture_when([&](const XScreen::Picture& p) {
    return alike(p, consent, area) < 0.99;
  });
  keep(granted, "agents-tool-granted.png");
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(GrantsEndToEnd, ASiteKeyIsMintedThroughItsConsentCard) {
  // A site key answers as a bot: the page's bot choice is read through bots_list.
  bool bots_here = false;
  for (const auto& entry : wf::dispatch::app_commands()) bots_here |= entry.name == "bots_list";
  ASSERT_TRUE(bots_here) << "the application has no bots_list command";
  const fs::path record = daemon.home.personal_dir() / "site-key-consent.json";
  std::mutex lock;
  std::string card;
  daemon.agent.on("site-keys-card", [&](const AgentRequest& request) {
    std::lock_guard guard(lock);
    card = "Site key card — " + (*request.parsed)["siteKeys"]["label"].get<std::string>() +
           "\nThis key is PUBLIC.\n";
    return AgentAnswer::ok({{"card", card}, {"cardSha256", card_digest(card)}});
  });
  std::atomic<bool> recorded_first{false};
  daemon.agent.on("site-keys-mint", [&](const AgentRequest&) {
    recorded_first = fs::exists(record);
    return AgentAnswer::ok({{"key", "wfsk_e2e_key"}});
  });

  auto app = start();
  open_agents();
  input->keys("Tab", tabs_heading_to_tool_card + tabs_tool_card_to_key_label);
  input->type("shop");
  input->key("Tab");
  // https://shop.example
  input->type("https");
  input->key("semicolon", /*shift=*/true);
  input->keys("slash", 2);
  input->type("shop");
  input->key("period");
  input->type("example");
  input->keys("Tab", tabs_key_label_to_key_card - 1);
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("site-keys-card").empty(); }, 20s));
  const Value facts = (*daemon.agent.requests("site-keys-card")[0].parsed)["siteKeys"];
  EXPECT_EQ(facts["allowedOrigins"], Value::array({"https://shop.example"}));
  EXPECT_EQ(facts["botId"], bot);
  const XScreen::Picture consent = capture_when([&](const XScreen::Picture& p) {
    return wf::test::distinct_colours(p, area) > 16;
  });
  keep(consent, "agents-site-key-card.png");

  input->key("Tab");
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("site-keys-mint").empty(); }, 20s));
  EXPECT_TRUE(recorded_first.load());
  const XScreen::Picture minted = capture_when([&](const XScreen::Picture& p) {
    return alike(p, consent, area) < 0.99;
  });
  keep(minted, "agents-site-key-minted.png");
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(GrantsEndToEnd, AListedSiteKeyIsRevokedFromItsRow) {
  std::atomic<bool> revoked{false};
  daemon.agent.on("site-keys-list", [&](const AgentRequest&) {
    Value row{{"keyId", listed_key},
              {"label", "Shop chat"},
              {"botId", bot},
              {"allowedOrigins", Value::array({"https://shop.example"})},
              {"rateLimitPerMinute", 60},
              {"dailyCompletionTokenBudget", 100000},
              {"maxAnswerTokens", 512},
              {"createdAt", "2026-03-01T09:05:00Z"},
              {"lastUsedAt", nullptr}};
    if (revoked) row["revokedAt"] = "2026-03-01T10:00:00Z";
    return AgentAnswer::ok({{"siteKeys", Value::array({row})}});
  });
  daemon.agent.on("site-keys-revoke", [&](const AgentRequest&) {
    revoked = true;
    return AgentAnswer::ok();
  });

  auto app = start();
  const XScreen::Picture listed = open_agents();
  keep(listed, "agents-site-key-listed.png");
  // The key row's Revoke follows the form's Read the card (the card boxes are hidden).
  input->keys("Tab", tabs_heading_to_tool_card + tabs_tool_card_to_key_label +
                         tabs_key_label_to_key_card + 1);
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("site-keys-revoke").empty(); }, 20s));
  EXPECT_EQ((*daemon.agent.requests("site-keys-revoke")[0].parsed)["siteKeys"],
            (Value{{"keyId", listed_key}}));
  const XScreen::Picture after = capture_when([&](const XScreen::Picture& p) {
    return alike(p, listed, area) < 0.995;
  });
  keep(after, "agents-site-key-revoked.png");
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
