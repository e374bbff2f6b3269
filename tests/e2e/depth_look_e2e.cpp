// Every Depth section of the real wendlefax program against the stand-in pool (its daemon and
// its hub, as scripts/try runs them), in the day and the night look, walked with the keyboard
// on a display of the test's own: each section is opened from the navigation, and the page
// must keep its words whole inside every table cell and must never grow wider than the window
// (also after Work's Fetch results writes its preview). What the page holds is read through
// the accessibility bus, as a screen reader reads it; a screenshot of every section in both
// looks is kept under $WF_BUILD_DIR/test-artifacts/ for a person to look at.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::test::ProgramRun;
using wf::test::XScreen;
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

class DepthLookEndToEnd : public wf::test::PoolRun,
                          public ::testing::WithParamInterface<std::tuple<Look, int>> {
 protected:
  const char* look() const { return std::get<0>(GetParam()) == Look::day ? "day" : "night"; }

  // Starts the program, the desktop preferring the dark look for the night, and waits until
  // its window is up.
  std::unique_ptr<ProgramRun> start() {
    return start_app("page call hub_job_groups", {.look = std::get<0>(GetParam())});
  }

  void keep(const std::string& name) {
    std::this_thread::sleep_for(700ms);
    XScreen::Picture picture;
    eventually([&] {
      picture = screen->capture();
      return !picture.rgb.empty() && wf::test::distinct_colours(picture, area) > 16;
    });
    const fs::path artifact = wf::test::build_dir() / "test-artifacts" / name;
    EXPECT_TRUE(wf::test::save_png(picture, artifact)) << artifact;
  }

  // The page's document as the bus tells it: the web view's document is as wide as what it
  // lays out, so a page wider than the window shows as a document wider than the window.
  std::string too_wide() {
    const auto seen = wf::test::read_accessibles("wendlefax");
    for (const auto& a : seen) {
      if (a.role != "document web") continue;
      if (a.width > area.width) {
        return "the page is " + std::to_string(a.width) + " px wide in a window of " +
               std::to_string(area.width) + " px";
      }
      return "";
    }
    return "the page's document was not found on the bus";
  }

  std::string broken_words() {
    std::string out;
    for (const std::string& line : wf::test::broken_table_words("wendlefax")) out += line + "\n";
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Looks, DepthLookEndToEnd,
                         ::testing::Combine(::testing::Values(Look::day, Look::night),
                                            ::testing::Range(0, walks)),
                         [](const ::testing::TestParamInfo<std::tuple<Look, int>>& run) {
                           return std::string(std::get<0>(run.param) == Look::day ? "Day" : "Night") +
                                  "Sections" + std::to_string(std::get<1>(run.param) + 1);
                         });

TEST_P(DepthLookEndToEnd, EverySectionKeepsItsWordsWholeAndThePageWithinTheWindow) {
  auto app = start();
  wf::test::PageKeys keys(*input, *window, area);
  ASSERT_TRUE(keys.open_depth());
  for (const Section& section : sections_of[std::get<1>(GetParam())]) {
    SCOPED_TRACE(section.title);
    ASSERT_TRUE(keys.open_section(section.title)) << section.title;
    // The section's readings come in within a few of the page's beats.
    std::this_thread::sleep_for(1500ms);
    keep(std::string("depth-look-") + look() + "-" + section.file + ".png");
    EXPECT_EQ(broken_words(), "") << "words cut inside a table cell in " << section.title;
    EXPECT_EQ(too_wide(), "") << section.title;
    if (std::string_view(section.file) == "work") {
      // The results preview written by Fetch results stays inside the window too.
      ASSERT_TRUE(keys.focus("Fetch results"));
      input->key("Return");
      ASSERT_TRUE(app->wait_for_output("page call hub_job_group_results")) << app->output();
      ASSERT_TRUE(eventually([&] {
        return wf::test::shows_words(wf::test::read_accessibles("wendlefax"), "results for ");
      }));
      keep(std::string("depth-look-") + look() + "-work-results.png");
      EXPECT_EQ(too_wide(), "") << "after Fetch results";
      EXPECT_EQ(broken_words(), "") << "after Fetch results";
    }
  }
  EXPECT_EQ(app->terminate(), 0);
  EXPECT_EQ(pool->terminate(), 0);
}

}  // namespace
