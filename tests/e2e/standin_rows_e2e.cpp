// What scripts/try shows of the stand-in pool's social data, in the real wendlefax program:
// the Telegram bridge's row in the connected apps card (Depth › Consent rails), whose Revoke
// disconnects the bridge, and the knowledge rows beside the models (Depth › Intelligence), in
// the day and the night look. Each step is read through the accessibility bus; screenshots are
// kept under $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::test::eventually;

class StandinRowsEndToEnd : public wf::test::PoolRun {
 protected:
  void walk(wf::test::Look dark) {
    const std::string look = wf::test::look_suffix(dark);
    auto app = start_app("page call collections_list", {.look = dark});
    wf::test::PageKeys keys(*input, *window, area);
    // Depth opens on Consent rails, whose connected apps card carries the bridge's row; the
    // card lies below the fold, and focusing its Revoke brings it into view.
    ASSERT_TRUE(keys.open_depth());
    ASSERT_TRUE(keys.focus("Revoke the Telegram bridge"));
    ASSERT_TRUE(shows("bridge: Telegram → Pemblo (door telegram, unverified) · since 2026-03-01T09:05:00Z"));
    keep("standin-apps-bridge-row" + look + ".png");

    // Depth › Intelligence: the knowledge line and the stand-in's collection beside the models.
    ASSERT_TRUE(keys.open_section("Intelligence"));
    ASSERT_TRUE(shows("knowledge · 1 collection · listed beside the models, never among them"));
    ASSERT_TRUE(shows("2 documents · 42 chunks · 384 wide · ready"));
    // The row's chip draws its words in capitals, and the accessibility bus may tell them
    // either way.
    ASSERT_TRUE(eventually(
        [&] {
          const auto seen = wf::test::read_accessibles("wendlefax");
          return wf::test::shows_words(seen, "knowledge · 2 sources · answers with it in chat") ||
                 wf::test::shows_words(seen, "KNOWLEDGE · 2 SOURCES · ANSWERS WITH IT IN CHAT");
        },
        60s));
    keep("standin-knowledge-rows" + look + ".png");

    // Back on Consent rails, Revoke disconnects the bridge and its row goes.
    ASSERT_TRUE(keys.open_section("Consent rails"));
    ASSERT_TRUE(keys.focus("Revoke the Telegram bridge"));
    input->key("Return");
    ASSERT_TRUE(shows("disconnected — the stand-in forgot the token"));
    ASSERT_TRUE(eventually([&] {
      return !wf::test::shows_words(wf::test::read_accessibles("wendlefax"), "bridge: Telegram →");
    }));
    EXPECT_EQ(app->terminate(), 0);
  }
};

TEST_F(StandinRowsEndToEnd, TheBridgeRowAndTheKnowledgeRowsShowTheStandinsDataInTheDayLook) {
  walk(wf::test::Look::day);
}

TEST_F(StandinRowsEndToEnd, TheBridgeRowAndTheKnowledgeRowsShowTheStandinsDataInTheNightLook) {
  walk(wf::test::Look::night);
}

}  // namespace
