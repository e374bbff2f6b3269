// Adding a device nearby in the real wendlefax program on a display of the test's own, against
// the stand-in pool as scripts/try runs it: on the machine that holds its pool's hub, the
// Surface's Add a device nearby card shows six digits from the stand-in agent's nearby-host, a
// made-up device on the network tries them (once wrong, then right) and joins, and the card
// lists it with its Remove button. Screenshots of each step go to
// $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "core/json_text.hpp"
#include "e2e_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::test::eventually;

// A machine that created its pool (its hub served here), the stand-in as the agent executable,
// and the nearby rendezvous with its made-up visitor.
class NearbyHostEndToEnd : public wf::test::PoolRun {
 protected:
  NearbyHostEndToEnd() : PoolRun({.started = false, .standin_agent = true}) {}

  void arrange() override {
    home.set_env("WENDLEFAX_STANDIN_NEARBY_DIR", (root / "nearby").string());
    home.set_env("WENDLEFAX_STANDIN_NEARBY_VISITOR", "1");
    start_pool();
  }

  // A shown accessible whose name or text matches the pattern whole; its words.
  std::optional<std::string> shown_matching(const std::regex& pattern) {
    for (const auto& a : read_page()) {
      if (a.states.find("visible") == std::string::npos) continue;
      for (const std::string* words : {&a.name, &a.text}) {
        if (std::regex_match(*words, pattern)) return *words;
      }
    }
    return std::nullopt;
  }
};

TEST_F(NearbyHostEndToEnd, SixDigitsShowAndTheDeviceThatProvesThemJoinsAndIsListed) {
  auto app = start_app("page call app_identity");
  ASSERT_TRUE(eventually([&] { return present("push button", "Show six digits"); }))
      << everything_named();
  keep("nearby-host-card.png");

  wf::test::PageKeys keys(*input, *window, area);
  keys.take_keyboard();
  ASSERT_TRUE(keys.focus("Show six digits")) << everything_named();
  input->key("Return");
  ASSERT_TRUE(app->wait_for_output("page call nearby_host_start")) << app->output();

  // The digits the stand-in's host shows, as two groups of three, with Stop beside them.
  const std::regex grouped("[0-9]{3} [0-9]{3}");
  std::optional<std::string> digits;
  ASSERT_TRUE(eventually([&] { return (digits = shown_matching(grouped)).has_value(); }))
      << everything_named() << app->error_output();
  EXPECT_TRUE(appears("push button", "Stop")) << everything_named();
  EXPECT_TRUE(eventually([&] { return !present("push button", "Show six digits"); }))
      << everything_named();
  const auto host = wf::json::parse(wf::test::read_file(root / "nearby" / "host.json"));
  if (host && host->is_object() && host->contains("digits")) {
    EXPECT_EQ(digits->substr(0, 3) + digits->substr(4), (*host)["digits"].get<std::string>());
  }
  EXPECT_TRUE(shows("Type these into Join a pool on the other device"))
      << everything_named();
  keep("nearby-host-digits.png");

  // The made-up device types wrong digits first, then the right ones, and joins: the card lists
  // it by the first eight characters of its node id, removable for its minute.
  ASSERT_TRUE(
      eventually([&] { return page_shows_words("Joined since these digits were shown:"); }, 60s))
      << everything_named();
  const std::string visitor = wf::test::read_file(root / "nearby" / "visitors").substr(0, 8);
  ASSERT_EQ(visitor.size(), 8u);
  EXPECT_TRUE(appears("list item", "device " + visitor)) << everything_named();
  EXPECT_TRUE(eventually([&] { return shown_matching(std::regex("Remove \\([0-9]+ s\\)")).has_value(); }))
      << everything_named();
  // For the picture the card is brought into view: the focus goes back to its button (and, on
  // a short walk on, to the row's Remove button when its counting name holds still long
  // enough; the picture is taken either way).
  ASSERT_TRUE(keys.focus("Show six digits")) << everything_named();
  if (const auto remove = shown_matching(std::regex("Remove \\([0-9]+ s\\)"))) {
    (void)keys.focus(*remove, "push button", false, 20);
  }
  keep("nearby-host-joined.png");
  EXPECT_NE(app->output().find("page call nearby_host_state"), std::string::npos);
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
