// The screen-approval layer of the real page, driven with the keyboard of a display of the
// test's own. The shipped program keeps the layer hidden (its availability answers false), so
// these tests run wendlefax-screens-standin, the same program and page whose screen-approval
// commands hand their decoded arguments to the fake agent daemon: the test scripts what a
// working native side would answer and reads what the page sent. A renewal is walked through
// its review card to the confirm call; each mode of the card and the scan-to-join code are
// kept as screenshots under $WF_BUILD_DIR/test-artifacts/, in the day and the night look.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/json_text.hpp"
#include "e2e_run.hpp"
#include "support/fake_agent.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::AgentRequest;
using wf::test::ProgramRun;
using wf::test::eventually;

constexpr const char* screens_node = "3f6c2a10-7b4e-4d8a-9c1e-5a2b7d9e0f14";
constexpr const char* screen_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* fresh_request = "1f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* new_request = "2f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* offer_id = "5d3c1b2a-0f9e-4d8c-b7a6-958473625140";
constexpr const char* screen_expiry = "2030-01-01T00:00:00Z";
constexpr const char* pool_name = "This device's home pool";

// UTC text of now and some seconds, as the native side writes its dates.
std::string utc_in(std::chrono::seconds ahead) {
  const std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + ahead);
  std::tm parts{};
  gmtime_r(&at, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

AgentAnswer answer(Value value) { return AgentAnswer::ok({{"answer", std::move(value)}}); }

// What the page sent with a request: the command's arguments.
Value sent(const AgentRequest& request) { return (*request.parsed)["screenApproval"]; }

class ScreenApprovalEndToEnd : public wf::test::DaemonRun {
 protected:
  ScreenApprovalEndToEnd() : DaemonRun(screens_node) {}

  void arrange() override {
    daemon.agent.on("status", daemon.status_ok(screens_node));
    daemon.agent.on("screen-approval-available", answer(true));
    daemon.agent.on("screen-approval-list",
                    answer({{"kind", "screens"},
                            {"screens", Value::array({{{"id", screen_id},
                                                       {"label", "Kitchen tablet"},
                                                       {"poolName", pool_name},
                                                       {"expiresAt", screen_expiry},
                                                       {"revokedAt", nullptr}}})}}));
    // Cards repeat what the page sent, with a request that lives five minutes and a card
    // that lives one.
    daemon.agent.on("screen-approval-prepare", [](const AgentRequest& request) {
      const Value in = sent(request)["input"];
      Value card{{"ceremonyId", in["ceremonyId"]},
                 {"code", in["code"]},
                 {"allowance", in["allowance"]},
                 {"label", "Kitchen tablet"},
                 {"poolName", pool_name},
                 {"expiresAt", utc_in(300s)},
                 {"preparedUntil", utc_in(60s)}};
      if (in.contains("action")) {
        card["kind"] = "renewal";
        card["predecessorId"] = in["predecessorId"];
        card["predecessorExpiresAt"] = screen_expiry;
      } else {
        card["label"] = "Hall screen";
      }
      return answer({{"kind", "prepared"}, {"handle", "handle-" + in["ceremonyId"].get<std::string>()}, {"card", card}});
    });
    daemon.agent.on("screen-approval-prepare-revoke", [](const AgentRequest& request) {
      return answer({{"kind", "prepared"},
                     {"handle", "handle-removal"},
                     {"card", {{"credentialId", sent(request)["input"]["credentialId"]},
                               {"label", "Kitchen tablet"},
                               {"poolName", pool_name},
                               {"expiresAt", screen_expiry},
                               {"preparedUntil", utc_in(60s)}}}});
    });
    daemon.agent.on("screen-approval-confirm", answer({{"kind", "approved"}}));
    daemon.agent.on("screen-approval-cancel", answer({{"kind", "cancelled"}}));
    // A hub that keeps a code store: an unknown code is refused, a shown code is open.
    daemon.agent.on("screen-join-offer", [this](const AgentRequest& request) {
      const Value in = sent(request)["input"];
      const std::string action = in["action"];
      if (action == "show") {
        Value modules = Value::array();
        for (int i = 0; i < 25 * 25; ++i) {
          const int row = i / 25;
          const int col = i % 25;
          const bool finder = (row < 7 && (col < 7 || col > 17)) || (row > 17 && col < 7);
          const bool ring = finder && (row % 18 == 1 || row % 18 == 5 || col % 18 == 1 || col % 18 == 5) &&
                            !(row % 18 == 0 || row % 18 == 6 || col % 18 == 0 || col % 18 == 6);
          modules.push_back(finder ? !ring : ((row * 7 + col * 3) % 5 < 2));
        }
        return answer({{"kind", "shown"},
                       {"offerId", offer_id},
                       {"expiresAt", utc_in(290s)},
                       {"qr", {{"width", 25}, {"modules", modules}}}});
      }
      if (action == "withdraw") return answer({{"kind", "withdrawn"}});
      if (in["offerId"] != offer_id) return answer({{"kind", "refused"}, {"code", "refused"}});
      Value offer{{"offerId", offer_id}, {"state", "open"},        {"expiresAt", nullptr},
                  {"scannedAt", nullptr}, {"requestExpiresAt", nullptr}, {"joinedAt", nullptr},
                  {"deviceLabel", nullptr}, {"requestId", nullptr}};
      if (scanned) {
        offer["state"] = "scanned";
        offer["scannedAt"] = utc_in(0s);
        offer["requestExpiresAt"] = utc_in(240s);
        offer["deviceLabel"] = "Living-room headset";
        offer["requestId"] = new_request;
      }
      return answer({{"kind", "state"}, {"offer", offer}});
    });
  }

  // Starts the program whose approval commands go to the fake daemon, and waits until its
  // window is up and the page has read the named screens.
  std::unique_ptr<ProgramRun> start(wf::test::Look look = wf::test::Look::day) {
    // The start-up's last reads, then the named screens of the ready entry.
    auto app = start_app("page call site_keys_list",
                         {.program = wf::test::Program::screens_standin, .look = look});
    EXPECT_TRUE(app->wait_for_output("page call screen_approval_list")) << app->error_output();
    return app;
  }

  // Opens Depth › This device & apps with the keyboard.
  void open_device(wf::test::PageKeys& keys) {
    keep("screen-approval-start.png");
    ASSERT_TRUE(keys.open_depth());
    ASSERT_TRUE(keys.open_section("This device & apps"));
  }

  // Types an identifier: letters and digits as they come, hyphens by their key.
  void type_id(const std::string& id) {
    for (char c : id) {
      if (c == '-') input->key("minus");
      else input->type(std::string(1, c));
    }
  }

  // Moves to the entry of that name and types into it.
  void fill(wf::test::PageKeys& keys, const char* name, const std::string& text) {
    ASSERT_TRUE(keys.focus(name, "entry", false, 30)) << name;
    if (text.find('-') != std::string::npos) type_id(text);
    else input->type(text);
  }

  // One reading of the whole page takes seconds on a loaded machine: the kit's limit leaves
  // room for several.
  bool page_shows(std::string_view words) { return shows(words); }

  // Each mode of the card and the scan-to-join code, kept as pictures named for the look.
  void walk_every_mode(bool dark) {
    const std::string look = dark ? "night" : "day";
    auto app = start(dark ? wf::test::Look::night : wf::test::Look::day);
    wf::test::PageKeys keys(*input, *window, area);
    ASSERT_NO_FATAL_FAILURE(open_device(keys));
    ASSERT_TRUE(keys.focus("Request ID", "entry", false, 60));
    keep("screen-approval-entry-" + look + ".png");

    // Approve mode, from the approve form with its starting limits.
    type_id(fresh_request);
    ASSERT_NO_FATAL_FAILURE(fill(keys, "Six digits", "123456"));
    ASSERT_TRUE(keys.focus("Review the card", "push button", false, 10));
    input->key("Return");
    ASSERT_TRUE(page_shows("Approve this screen?"));
    keep("screen-approval-card-approve-" + look + ".png");
    input->key("Escape");
    ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("screen-approval-cancel").empty(); }, 20s));

    // Revoke mode, from the listed screen's row.
    ASSERT_TRUE(keys.focus("Review removal", "push button", false, 30));
    input->key("Return");
    ASSERT_TRUE(page_shows("Remove this screen?"));
    keep("screen-approval-card-revoke-" + look + ".png");
    input->key("Escape");
    ASSERT_TRUE(eventually([&] { return daemon.agent.requests("screen-approval-cancel").size() == 2; }, 20s));

    // Renew mode.
    ASSERT_TRUE(keys.focus("Renew with fresh request", "push button", true, 30));
    input->key("Return");
    ASSERT_NO_FATAL_FAILURE(fill(keys, "Fresh request ID", fresh_request));
    ASSERT_NO_FATAL_FAILURE(fill(keys, "Six digits", "654321"));
    ASSERT_NO_FATAL_FAILURE(fill(keys, "New requests a minute", "4"));
    ASSERT_NO_FATAL_FAILURE(fill(keys, "New jobs a day", "6"));
    ASSERT_NO_FATAL_FAILURE(fill(keys, "New answer tokens a day", "900"));
    ASSERT_NO_FATAL_FAILURE(fill(keys, "New lifetime after claim, seconds", "7200"));
    keep("screen-approval-renewal-form-" + look + ".png");
    ASSERT_TRUE(keys.focus("Review the renewal card", "push button", false, 10));
    input->key("Return");
    ASSERT_TRUE(page_shows("Renew this screen?"));
    keep("screen-approval-card-renew-" + look + ".png");
    input->key("Escape");
    ASSERT_TRUE(eventually([&] { return daemon.agent.requests("screen-approval-cancel").size() == 3; }, 20s));

    // The scan-to-join code, then the scanned request's form.
    ASSERT_TRUE(keys.focus("Show a code to scan", "push button", false, 40));
    input->key("Return");
    ASSERT_TRUE(page_shows("Code shown. Scan it with the phone or headset; it works once."));
    keep("screen-approval-join-code-" + look + ".png");
    scanned = true;
    ASSERT_TRUE(page_shows("Your code was scanned. Nothing has been allowed yet."));
    keep("screen-approval-join-scanned-" + look + ".png");
    EXPECT_EQ(app->terminate(), 0);
  }

  std::atomic<bool> scanned{false};
};

TEST_F(ScreenApprovalEndToEnd, ARenewalIsWalkedThroughItsCardToTheConfirmCall) {
  auto app = start();
  wf::test::PageKeys keys(*input, *window, area);
  ASSERT_NO_FATAL_FAILURE(open_device(keys));
  ASSERT_TRUE(keys.focus("Renew with fresh request", "push button", false, 60));
  input->key("Return");
  ASSERT_NO_FATAL_FAILURE(fill(keys, "Fresh request ID", fresh_request));
  ASSERT_NO_FATAL_FAILURE(fill(keys, "Six digits", "654321"));
  ASSERT_NO_FATAL_FAILURE(fill(keys, "New requests a minute", "4"));
  ASSERT_NO_FATAL_FAILURE(fill(keys, "New jobs a day", "6"));
  ASSERT_NO_FATAL_FAILURE(fill(keys, "New answer tokens a day", "900"));
  ASSERT_NO_FATAL_FAILURE(fill(keys, "New lifetime after claim, seconds", "7200"));
  ASSERT_TRUE(keys.focus("Review the renewal card", "push button", false, 10));
  input->key("Return");

  ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("screen-approval-prepare").empty(); }, 20s));
  EXPECT_EQ(sent(daemon.agent.requests("screen-approval-prepare")[0])["input"],
            (Value{{"action", "renew"},
                   {"predecessorId", screen_id},
                   {"ceremonyId", fresh_request},
                   {"code", "654321"},
                   {"allowance",
                    {{"rateLimitPerMinute", 4},
                     {"dailyJobBudget", 6},
                     {"dailyCompletionTokenBudget", 900},
                     {"lifetimeSeconds", 7200}}}}));
  ASSERT_TRUE(page_shows("Renew this screen?"));
  EXPECT_TRUE(page_shows("New limits: up to 4 requests a minute, 6 jobs a day, 900 answer tokens a day, for 7200 seconds after claim."));
  // The card holds the focus: it starts on Cancel and Tab reaches the approve button.
  EXPECT_TRUE(eventually([] { return wf::test::focused(wf::test::read_focused("wendlefax"), "push button", "Cancel"); }));
  ASSERT_TRUE(keys.focus("Approve renewal", "push button", false, 1));
  input->key("Return");

  ASSERT_TRUE(eventually([&] { return !daemon.agent.requests("screen-approval-confirm").empty(); }, 20s));
  EXPECT_EQ(sent(daemon.agent.requests("screen-approval-confirm")[0]),
            (Value{{"handle", std::string("handle-") + fresh_request}}));
  // The summary line below the entry says it; it may lie below the fold, where the bus does
  // not count it as showing.
  EXPECT_TRUE(eventually([&] {
    for (const auto& seen : wf::test::read_accessibles("wendlefax")) {
      if (seen.text.find("Renewal approved. The screen must claim the new credential") != std::string::npos ||
          seen.name.find("Renewal approved. The screen must claim the new credential") != std::string::npos) {
        return true;
      }
    }
    return false;
  }));
  EXPECT_TRUE(daemon.agent.requests("screen-approval-cancel").empty());
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(ScreenApprovalEndToEnd, EveryModeInTheDayLook) { walk_every_mode(false); }

TEST_F(ScreenApprovalEndToEnd, EveryModeInTheNightLook) { walk_every_mode(true); }

}  // namespace
