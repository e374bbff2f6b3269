// The script that hands a native event to the page: one JSON literal, whatever the payload
// holds. Checked by parsing the literal back and by running the script in a real JavaScript
// engine (Node) with a stand-in for the page's delivery function.

#include "page/page_event_script.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/child_process.hpp"
#include "core/json_text.hpp"
#include "support/temp_home.hpp"

namespace {

using wf::json::Value;

// One event name and payload as handed to page_event_script; the expected result is the same pair
// read back out of the script.
struct Case {
  std::string event;
  Value payload;
};

// Order matters: the first test reads the malformed-bytes case as index 5 and the second matches
// deliveries to cases by position, so new cases go at the end. Each entry holds text that could
// end the literal, the call or a surrounding script element early, or that is not plain ASCII.
std::vector<Case> cases() {
  return {
      {"link-opened", nullptr},
      {"pool-ask", {{"askId", "a1"}, {"frame", {{"text", "</script><script>alert(1)</script>"}}}}},
      {"close-notice", {{"text", "line\u2028separator\u2029and \"quotes\" \\ 'single'"}}},
      {"pool-availability", Value::array({1, 2.5, true, "ünïcödé ✓ 🙂"})},
      {"odd\");alert(1);(\"", "an event name cannot break out either"},
      {"stopped-from-the-tray", "broken \xff\xfe bytes"},
  };
}

// Cuts the argument out of the call by length: the head is 30 characters and the closing ");" is
// 2, so a 34-character script yields the 2 characters between them.
std::string literal_of(const std::string& script) {
  const std::string head = "globalThis.__wendlefaxDeliver(";
  EXPECT_TRUE(script.starts_with(head)) << script;
  EXPECT_TRUE(script.ends_with(");")) << script;
  return script.substr(head.size(), script.size() - head.size() - 2);
}

TEST(PageEventScript, TheArgumentIsOneAsciiJsonLiteralOfEventAndPayload) {
  for (const auto& c : cases()) {
    auto script = wf::shell::page_event_script(c.event, c.payload);
    EXPECT_TRUE(std::ranges::all_of(script, [](char ch) {
      // The range also shuts out newlines, so the script stays on one line and U+2028 can appear
      // only as an escape.
      return static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7f;
    })) << script;
    auto parsed = wf::json::parse(literal_of(script));
    ASSERT_TRUE(parsed.has_value()) << script;
    EXPECT_EQ((*parsed)["event"], c.event);
    // Invalid UTF-8 does not come back as the same string, so this payload is compared separately
    // below.
    if (c.event != "stopped-from-the-tray") {
      EXPECT_EQ((*parsed)["payload"], c.payload);
    }
  }
  const auto all = cases();
  auto broken =
      wf::json::parse(literal_of(wf::shell::page_event_script(all[5].event, all[5].payload)));
  // Each bad byte becomes its own U+FFFD, three bytes in UTF-8: \xff\xfe turns into six bytes.
  EXPECT_EQ((*broken)["payload"], "broken \xef\xbf\xbd\xef\xbf\xbd bytes");
}

TEST(PageEventScript, AJavaScriptEngineDeliversExactlyThePayload) {
  wf::test::TempHome home;
  std::string program =
      "const got = [];\n"
      "globalThis.__wendlefaxDeliver = (message) => got.push(message);\n";
  // A payload that escaped its literal would fail the whole run, as a syntax error or because Node
  // defines no alert.
  for (const auto& c : cases()) program += wf::shell::page_event_script(c.event, c.payload) + "\n";
  program += "process.stdout.write(JSON.stringify(got));\n";
  auto file = home.root() / "events.js";
  wf::test::write_file(file, program);
  auto run = wf::run_child({"node", {file.string()}});
  // Only a missing executable skips the test; any other launch error fails at the assertion below.
  if (!run && run.error().find("No such file") != std::string::npos) {
    GTEST_SKIP() << "node is not installed here";
  }
  ASSERT_TRUE(run.has_value()) << run.error();
  ASSERT_TRUE(run->success()) << run->err;
  auto delivered = wf::json::parse(run->out);
  ASSERT_TRUE(delivered.has_value()) << run->out;
  const auto all = cases();
  // Guards the indexing below and catches an event delivered twice or not at all.
  ASSERT_EQ(delivered->size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& c = all[i];
    if (c.event == "stopped-from-the-tray") continue;
    EXPECT_EQ((*delivered)[i]["event"], c.event);
    EXPECT_EQ((*delivered)[i]["payload"], c.payload) << c.event;
  }
}

}  // namespace
