// Every Depth section of the real wendlefax program against the stand-in pool (its daemon and
// its hub, as scripts/try runs them), in the day and the night look, at the window's first
// size and filling a 1366 x 900 screen, walked with the keyboard on a display of the test's
// own: each section is opened from the navigation, its heading must show clear of the sticky
// header, and the page must keep its words whole inside every table cell and must never grow
// wider than the window (also after Work's Fetch results writes its preview). What the page holds is read through
// the accessibility bus, as a screen reader reads it; a screenshot of every section in both
// looks is kept under $WF_BUILD_DIR/test-artifacts/ for a person to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e_run.hpp"

namespace {

using namespace std::chrono_literals;
using wf::test::ProgramRun;
using wf::test::eventually;

// Each section as the navigation names it, and the short name of its screenshot; the
// sections are walked in three runs per look, so that each run stays short.
struct Section {
  const char* title;
  const char* file;
};
constexpr int walks = 3;
const std::vector<Section> sections_of[walks] = {
    {{"My machine", "machine"}, {"This device & apps", "device"}, {"Updates", "updates"},
     {"Advanced", "advanced"}, {"Consent rails", "consent"}, {"Network & mesh", "network"}},
    {{"Pooled storage", "storage"}, {"Pools", "pools"}, {"Credits", "credits"},
     {"Intelligence", "intelligence"}, {"Work", "work"}},
    {{"Teach", "teach"}, {"Messages", "messages"}, {"Bots", "bots"}, {"Agents", "agents"},
     {"Vistrel", "vistrel"}, {"Social", "social"}},
};

using wf::test::Look;
// The program's own first size (1160 px wide, where the app bar wraps to two rows), and a
// common laptop screen filled by the window.
enum class Width { first, wide };
constexpr int wide_width = 1366;
constexpr int wide_height = 900;

class DepthLookEndToEnd : public wf::test::PoolRun,
                          public ::testing::WithParamInterface<std::tuple<Look, Width, int>> {
 protected:
  // The stand-in is started by the suite: as a machine that joined its pool, or, for the first
  // run, in no pool yet.
  explicit DepthLookEndToEnd(bool first_run = false)
      : PoolRun({.started = false}), first_run(first_run) {}
  void arrange() override { ASSERT_NO_FATAL_FAILURE(start_pool(first_run)); }
  std::string display_screen() const override {
    return wide() ? std::to_string(wide_width) + "x" + std::to_string(wide_height) + "x24"
                  : WindowRun::display_screen();
  }

  const char* look() const { return std::get<0>(GetParam()) == Look::day ? "day" : "night"; }
  bool wide() const { return std::get<1>(GetParam()) == Width::wide; }
  // The screenshots' names: the first size keeps the plain name.
  std::string shot(std::string_view what) const {
    return std::string("depth-look-") + look() + (wide() ? "-wide-" : "-") + std::string(what) +
           ".png";
  }

  // Starts the program, the desktop preferring the dark look for the night, and waits until
  // its window is up, filling the screen at the wide size.
  std::unique_ptr<ProgramRun> start(std::string_view first_call = "page call hub_job_groups") {
    auto app = start_app(first_call, {.look = std::get<0>(GetParam())});
    if (wide() && window) {
      screen->move_resize(*window, 0, 0, wide_width, wide_height);
      EXPECT_TRUE(eventually([&] {
        const auto now = screen->area_of(*window);
        return now && now->width == wide_width && now->height == wide_height;
      })) << "the window did not take the screen's size";
      area = screen->area_of(*window).value_or(area);
    }
    return app;
  }

  // Whether the page reaches past the window's right edge. The document's own size on the
  // bus is the window's whatever the page lays out, so its content is read instead: every
  // accessible the page shows outside a table (a table wider than its card scrolls inside its
  // own box) must end inside the window. A page wider than the window lays at least its widest
  // text and controls past the edge, where the bus still places them.
  std::string too_wide() { return too_wide(wf::test::read_accessibles("wendlefax")); }
  std::string too_wide(const std::vector<wf::test::Accessible>& seen) const {
    const int right = area.x + area.width;
    int document = -1;
    int table = -1;
    bool read = false;
    for (const auto& a : seen) {
      if (document >= 0 && a.depth <= document) document = -1;
      if (a.role == "document web") {
        document = a.depth;
        read = true;
        continue;
      }
      if (document < 0) continue;
      if (table >= 0 && a.depth > table) continue;
      table = -1;
      if (a.role == "table" || a.role == "tree table") {
        table = a.depth;
        continue;
      }
      if (a.states.find("showing") == std::string::npos || a.width <= 0) continue;
      if (a.x + a.width > right + 1) {
        return a.role + " \"" + a.name.substr(0, 60) + "\" ends at " +
               std::to_string(a.x + a.width - area.x) + " px in a window of " +
               std::to_string(area.width) + " px";
      }
    }
    return read ? "" : "the page's document was not found on the bus";
  }

  // One reading of the page that holds the section heading with the focus, which the checks
  // below share; the last reading when none came within the limit.
  wf::test::PageReading section_reading() {
    wf::test::PageReading reading;
    eventually([&] {
      reading = wf::test::read_with_broken_words("wendlefax");
      return std::any_of(reading.accessibles.begin(), reading.accessibles.end(), [](const auto& a) {
        return a.role == "heading" && a.states.find("focused") != std::string::npos;
      });
    });
    return reading;
  }

  // Where the section heading that holds the focus stands: whole inside the window and below
  // the sticky header, whose lowest control is the Theme menu at its end.
  std::string heading_hidden(const std::vector<wf::test::Accessible>& seen) const {
    const wf::test::Accessible* heading = nullptr;
    int header_bottom = -1;
    for (const auto& a : seen) {
      if (a.role == "heading" && a.states.find("focused") != std::string::npos) heading = &a;
      if (a.role == "combo box" && a.name.starts_with("Theme") && a.height > 0) {
        header_bottom = a.y + a.height;
      }
    }
    if (!heading) return "no focused heading was read on the bus";
    if (header_bottom < 0) return "the Theme menu was not read on the bus";
    if (heading->y < header_bottom) {
      return "the heading \"" + heading->name + "\" starts at " +
             std::to_string(heading->y - area.y) + " px, under the header ending at " +
             std::to_string(header_bottom - area.y) + " px";
    }
    if (heading->y + heading->height > area.y + area.height) {
      return "the heading \"" + heading->name + "\" ends below the window";
    }
    return "";
  }

  // A table drawn again by a refresh while its characters are read can seem to cut a word in
  // that one reading; a word a line break really cuts stays cut in every reading (three in
  // all, the first one the caller's).
  std::string broken_words(const wf::test::PageReading& first) {
    std::string out;
    for (int reading = 0; reading < 3; ++reading) {
      out.clear();
      const auto words =
          reading == 0 ? first.broken_words : wf::test::broken_table_words("wendlefax");
      for (const std::string& line : words) out += line + "\n";
      if (out.empty()) break;
    }
    return out;
  }

  // Whether the stand-in starts as a machine in no pool (the first run) rather than one that
  // joined its pool.
  const bool first_run;
};

INSTANTIATE_TEST_SUITE_P(Looks, DepthLookEndToEnd,
                         ::testing::Combine(::testing::Values(Look::day, Look::night),
                                            ::testing::Values(Width::first, Width::wide),
                                            ::testing::Range(0, walks)),
                         [](const ::testing::TestParamInfo<std::tuple<Look, Width, int>>& run) {
                           return std::string(std::get<0>(run.param) == Look::day ? "Day" : "Night") +
                                  (std::get<1>(run.param) == Width::wide ? "Wide" : "") +
                                  "Sections" + std::to_string(std::get<2>(run.param) + 1);
                         });

TEST_P(DepthLookEndToEnd, EverySectionKeepsItsWordsWholeAndThePageWithinTheWindow) {
  auto app = start();
  if (std::get<2>(GetParam()) == 0) {
    // The window opens on the Surface, which keeps inside the window too; its readings come
    // in within a few of the page's beats.
    std::this_thread::sleep_for(1500ms);
    keep(shot("surface"));
    EXPECT_EQ(too_wide(), "") << "the Surface";
  }
  auto keys = this->keys();
  ASSERT_TRUE(keys.open_depth());
  for (const Section& section : sections_of[std::get<2>(GetParam())]) {
    SCOPED_TRACE(section.title);
    ASSERT_TRUE(keys.open_section(section.title)) << section.title;
    // The section's readings come in within a few of the page's beats.
    std::this_thread::sleep_for(1500ms);
    const wf::test::PageReading reading = section_reading();
    EXPECT_EQ(heading_hidden(reading.accessibles), "") << section.title;
    keep(shot(section.file));
    EXPECT_EQ(broken_words(reading), "") << "words cut inside a table cell in " << section.title;
    EXPECT_EQ(too_wide(reading.accessibles), "") << section.title;
    if (std::string_view(section.file) == "work") {
      // The results preview written by Fetch results stays inside the window too.
      ASSERT_TRUE(keys.focus("Fetch results"));
      input->key("Return");
      ASSERT_TRUE(app->wait_for_output("page call hub_job_group_results")) << app->output();
      wf::test::PageReading results;
      ASSERT_TRUE(eventually([&] {
        results = wf::test::read_with_broken_words("wendlefax");
        return wf::test::shows_words(results.accessibles, "results for ");
      }));
      keep(shot("work-results"));
      EXPECT_EQ(too_wide(results.accessibles), "") << "after Fetch results";
      EXPECT_EQ(broken_words(results), "") << "after Fetch results";
    }
  }
  EXPECT_EQ(app->terminate(), 0);
  EXPECT_EQ(pool->terminate(), 0);
}

// The Surface of a machine in no pool yet, as the first run shows it: the panel that starts
// or joins a pool keeps inside the window in both looks and at both sizes.
class FirstRunLookEndToEnd : public DepthLookEndToEnd {
 protected:
  FirstRunLookEndToEnd() : DepthLookEndToEnd(true) {}
};

INSTANTIATE_TEST_SUITE_P(Looks, FirstRunLookEndToEnd,
                         ::testing::Combine(::testing::Values(Look::day, Look::night),
                                            ::testing::Values(Width::first, Width::wide),
                                            ::testing::Values(0)),
                         [](const ::testing::TestParamInfo<std::tuple<Look, Width, int>>& run) {
                           return std::string(std::get<0>(run.param) == Look::day ? "Day" : "Night") +
                                  (std::get<1>(run.param) == Width::wide ? "Wide" : "First");
                         });

TEST_P(FirstRunLookEndToEnd, TheFirstRunSurfaceKeepsInsideTheWindow) {
  auto app = start("page call app_identity");
  ASSERT_TRUE(eventually([&] {
    const auto seen = wf::test::read_accessibles("wendlefax");
    return std::any_of(seen.begin(), seen.end(), [](const wf::test::Accessible& a) {
      return a.role == "heading" && a.name == "Start with a pool" &&
             a.states.find("visible") != std::string::npos;
    });
  }));
  keep(shot("first-run"));
  EXPECT_EQ(too_wide(), "") << "the first run's Surface";
  EXPECT_EQ(app->terminate(), 0);
  EXPECT_EQ(pool->terminate(), 0);
}

}  // namespace
