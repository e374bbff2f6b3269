// The operator views in the real wendlefax program on a display of the test's own, against a
// fake agent daemon and a fake hub this machine holds the operator credential of: a join code
// is minted from Network's "Add a device" and selected for copying, the sealed-file table is
// filled from the hub, and the Daily usage card pages a day forward and back. The page's words
// are read through the accessibility bus; screenshots go to $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json_text.hpp"
#include "e2e_run.hpp"
#include "support/fake_agent.hpp"
#include "support/fake_hub.hpp"
#include "support/hub_home.hpp"

namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubRequestLog;
using wf::test::ProgramRun;
using wf::test::eventually;

constexpr const char* views_node = "e2e-node";
constexpr const char* depth_button = "⚙ Depth";
// The fake hub hands this out and the mint test later searches the program's output for it, so it
// has to be text that nothing else would print.
constexpr const char* token = "inv_e2e-7d1f3a9c5b2e4f60";
// The two usage paths and the invitation path are built from this string while the file's globals
// are initialised, in order of declaration, so it has to stay above them.
const std::string pool_id(wf::test::test_pool_id);
const std::string invite_path = "/v1/operator/pools/" + pool_id + "/enrollment-invitations";
const std::string usage_path = "/v1/operator/pools/" + pool_id + "/daily-usage";
const std::string app_usage_path = "/v1/operator/pools/" + pool_id + "/daily-app-usage";

// Both numbers go out as decimal strings: amounts(30, 3000) carries "30" and "3000".
Value amounts(int tokens, int micro) {
  return Value{{"completionTokens", std::to_string(tokens)}, {"spentMicroCredits", std::to_string(micro)}};
}

// A four-digit year gives ten characters and a terminator, which fit the 16 bytes. sys_days counts
// days in UTC, so the machine's time zone does not shift the result.
std::string day_text(chr::sys_days day) {
  const chr::year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

// One page of the pool report for the asked day: four keys, two a page, reconciling.
HubAnswer usage_page(const HubRequestLog& request) {
  const std::string day = request.query("day").value_or("");
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  // All three numbers must be read: a request with no day scans an empty string, and "2025-01"
  // yields only two, so both get a 400.
  if (std::sscanf(day.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return HubAnswer::json(400, {{"code", "day"}});
  // Holding the day as a day count lets the window's end be start plus one across month ends:
  // 2025-01-31 ends at 2025-02-01.
  const chr::sys_days start{chr::year_month_day{chr::year{y}, chr::month{m}, chr::day{d}}};
  // The presence of a cursor alone picks the second page; its value is not compared here.
  const bool second = request.query("cursor").has_value();
  Value rows = Value::array();
  // The first page carries keys 1 and 2, the second keys 3 and 4. Key i has i * 10 tokens and i *
  // 1000 micro credits.
  for (int i = second ? 3 : 1; i <= (second ? 4 : 2); ++i) {
    Value row = amounts(i * 10, i * 1000);
    char key[40];
    std::snprintf(key, sizeof key, "%08d-0000-4000-8000-000000000000", i);
    row["keyId"] = key;
    row["name"] = "site key " + std::to_string(i);
    row["revokedAt"] = nullptr;
    rows.push_back(row);
  }
  // These are the sums of the rows above: 10 + 20 = 30 and 30 + 40 = 70. The first page therefore
  // omits 100 - 30 = 70 tokens, and 30 + 70 + 5 unassigned gives the total of 105. Change a row's
  // amounts and these sums and the totals must follow.
  const int page_tokens = second ? 70 : 30;
  const int page_micro = second ? 7000 : 3000;
  return HubAnswer::json(
      200,
      {{"schemaVersion", "zelph.operator-pool-daily-usage/1"},
       {"poolId", pool_id},
       {"day", day},
       {"generatedAt", "2025-01-01T00:00:00.000Z"},
       {"window", {{"start", day_text(start) + "T00:00:00.000Z"},
                   {"end", day_text(start + chr::days{1}) + "T00:00:00.000Z"},
                   {"timeZone", "UTC"},
                   {"endExclusive", true}}},
       {"unitName", "credit"},
       {"configVersion", 1},
       {"pricesPosted", true},
       {"totals", amounts(105, 10050)},
       {"unassigned", amounts(5, 50)},
       {"byServiceKey", rows},
       {"page", {{"limit", 50},
                 {"returnedKeys", 2},
                 {"totalKeys", "4"},
                 {"omittedKeys", "2"},
                 {"omitted", amounts(100 - page_tokens, 10000 - page_micro)},
                 {"nextCursor", second ? Value(nullptr) : Value("k1-00000002")}}},
       {"labels", {{"usage", "Settled work only."},
                   {"pagination", "Two keys a page here."},
                   {"appAttribution", "Apps say who they are."}}}});
}

// Fixture that answers for both daemon and hub, then drives the program by keyboard. arrange()
// sets the answers and writes the hub home, start() launches the program and waits for its first
// hub reading, and open_section() and press() walk to a named button.
class OperatorViewsEndToEnd : public wf::test::DaemonRun {
 protected:
  void arrange() override {
    daemon.agent.on("status", daemon.status_ok(views_node));
    // The hub has to exist before answers can be registered on it and before its URL is written
    // into the home below.
    hub.emplace(ca);
    hub->on("GET", "/health/ready", HubAnswer::json(200, {{"status", "ready"}, {"migrationHead", "0031"}}));
    hub->on("POST", invite_path,
            HubAnswer::json(201, {{"invitationToken", token}, {"expiresAt", "2026-12-17T15:30:00Z"}}));
    // The two files differ in their safety facts: the first has a verified machine identity and
    // counts machines, the second counts only storage nodes and has a repair pending. The
    // sealed-file test expects a different sentence for each.
    hub->on("GET", "/v1/operator/sealed-files",
            HubAnswer::json(200, {{"files", Value::array(
                {{{"fileId", "5e1a7c30-2b4d-4e8f-9a61-0c3b2d1e4f57"}, {"sizeBytes", 1800000000LL},
                  {"chunkCount", 28}, {"state", "healthy"},
                  {"safety", {{"machineIdentityVerified", true}, {"heldOnMachines", 2},
                              {"survivesMachineLosses", 1}, {"repairState", "none"}}}},
                 {{"fileId", "9b3f0e12-6c7a-4d5e-8f90-a1b2c3d4e5f6"}, {"sizeBytes", 240000000LL},
                  {"chunkCount", 4}, {"state", "degraded"},
                  {"safety", {{"heldOnStorageNodes", 1}, {"repairState", "pending"}}}}})}}));
    hub->on("GET", "/v1/operator/credits", HubAnswer::json(200, {{"pricesPosted", false}, {"balances", Value::array()}}));
    // This answer is computed per request because it depends on the asked day and cursor.
    hub->on("GET", usage_path, [](const HubRequestLog& request) { return usage_page(request); });
    // The app report is refused while the service key report succeeds; the usage test still
    // expects the card to say it loaded.
    hub->on("GET", app_usage_path, HubAnswer::json(404, {{"code", "no_app_report"}}));
    wf::test::write_hub_home(daemon.home, wf::test::HubHomeLayout{hub->url(), ca.pem()},
                             wf::test::HubHomeVia::variable);
  }

  std::unique_ptr<ProgramRun> start() {
    // The status call is awaited first, then the hub health call. The second check is an EXPECT
    // because a function that returns a value cannot use ASSERT.
    auto app = start_app("page call control_status");
    EXPECT_TRUE(app->wait_for_output("page call hub_health")) << app->error_output();
    return app;
  }

  bool shows_words(const std::string& words) { return shows(words, 30s); }

  // Moves the keyboard to the button and presses it.
  void press(const char* name, bool backwards = false) {
    // A failed walk returns before Return is sent, so no other button is pressed by mistake. The
    // limit is 80 Tab presses.
    ASSERT_TRUE(wf::test::move_focus_to("wendlefax", [&] { input->key("Tab", backwards); },
                                        "push button", name, 80))
        << "the keyboard did not reach " << name << "; the buttons:\n"
        << wf::test::names_of(seen, "push button");
    input->key("Return");
  }

  // Opens Depth, then one of its sections from the navigation.
  void open_section(const char* row) {
    keys().take_keyboard();
    press(depth_button);
    // The section rows stand before the shown section's heading, where the focus lands after Depth
    // is pressed, hence the backward walk.
    press(row, /*backwards=*/true);
  }

  // Declared before the hub, so it is built first and destroyed last.
  wf::test::TestCa ca;
  std::optional<wf::test::FakeHub> hub;
};

TEST_F(OperatorViewsEndToEnd, AJoinCodeIsMintedAndSelectedFromAddADevice) {
  auto app = start();
  open_section("Network & mesh");
  press("Add a device");
  ASSERT_TRUE(shows_words("to add a device: on the machine that started your pool")) << app->output();
  press("Mint a join code");
  ASSERT_TRUE(eventually([&] { return hub->requests(invite_path).size() == 1; }, 30s)) << app->output();
  // The whole body is compared as text, so key order and spacing count too; 900 seconds is a 15
  // minute life.
  EXPECT_EQ(hub->requests(invite_path)[0].body, R"({"expiresInSeconds":900})");
  // The time in this sentence is the hub's expiresAt, shown exactly as it was sent.
  ASSERT_TRUE(shows_words("minted — single use, expires 2026-12-17T15:30:00Z")) << app->output();
  EXPECT_TRUE(shows_words("zelph-join-v1."));
  keep("operator-views-join-code-minted.png");
  press("Copy");
  EXPECT_TRUE(shows_words("selected — copy with Ctrl+C and paste it on the joining device"));
  keep("operator-views-join-code-selected.png");
  // The token travels only inside the code: never in what the program prints.
  EXPECT_EQ(app->output().find(token), std::string::npos);
  EXPECT_EQ(app->error_output().find(token), std::string::npos);
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(OperatorViewsEndToEnd, TheSealedTableFillsAndTheDailyUsageCardPages) {
  auto app = start();
  open_section("Pooled storage");
  ASSERT_TRUE(shows_words("held on 2 machines · survives losing 1 machine")) << app->output();
  EXPECT_TRUE(shows_words("held on 1 storage node · machine safety unverified · repair pending"));
  keep("operator-views-sealed-files.png");

  press("Credits", /*backwards=*/true);
  ASSERT_TRUE(shows_words("Daily usage loaded.")) << app->output();
  EXPECT_TRUE(shows_words("Page 1: 2 of 4 service keys."));
  keep("operator-views-daily-usage-page-1.png");
  press("Next keys");
  // Seeing the cursor arrive at the hub proves that the page passed on the first answer's
  // nextCursor, before the words for page 2 are checked.
  ASSERT_TRUE(eventually([&] {
    for (const auto& r : hub->requests(usage_path)) {
      if (r.query("cursor") == "k1-00000002") return true;
    }
    return false;
  }, 30s));
  ASSERT_TRUE(shows_words("Page 2: 2 of 4 service keys.")) << app->output();
  keep("operator-views-daily-usage-page-2.png");
  press("Previous keys", /*backwards=*/true);
  EXPECT_TRUE(shows_words("Page 1: 2 of 4 service keys."));
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
