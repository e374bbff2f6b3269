// The Work section of the real wendlefax program against the stand-in pool (its daemon and
// its hub, as scripts/try runs them), driven with the keyboard of a display of the test's
// own: Run test job submits the connect-and-test job, the group appears in the table and is
// watched until the hub accepts it, and Fetch results writes the groups' results into the
// person's Downloads folder. Screenshots of each step are kept under
// $WF_BUILD_DIR/test-artifacts/ for a person to look at.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/json_text.hpp"
#include "e2e_run.hpp"
#include "support/invoke_tool.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::eventually;

constexpr const char* seeded_workload = "personal.wasm-3f9a1c07d2e4";

class WorkEndToEnd : public wf::test::PoolRun {
 protected:
  bool focus(std::string_view name, bool backwards = false, int limit = 60) {
    return wf::test::move_focus_to(
        "wendlefax", [&] { input->key("Tab", backwards); }, "push button", name, limit);
  }

  // The groups the hub lists, newest first, as the application's own command reads them.
  Value listed_groups() {
    auto run = wf::test::run_invoke({"hub_job_groups", "{}"});
    if (run.lines.empty()) return Value::array();
    auto parsed = wf::json::parse(run.lines.front());
    if (!parsed) return Value::array();
    return (*parsed)["ok"]["body"]["groups"];
  }
};

TEST_F(WorkEndToEnd, ATestJobRunsIsListedAndItsResultsAreFetched) {
  auto app = start_app("page call hub_job_groups");
  capture_drawn();
  keys().take_keyboard();
  ASSERT_TRUE(focus("⚙ Depth")) << wf::test::names_of(read_page(), "push button");
  input->key("Return");
  ASSERT_TRUE(focus("Work", /*backwards=*/true)) << wf::test::names_of(read_page(), "push button");
  input->key("Return");
  // The finished group the stand-in pool starts with is listed.
  ASSERT_TRUE(eventually([&] { return wf::test::shows_words(read_page(), "1 recent group"); }))
      << wf::test::names_of(seen, "push button");
  keep("work-listed.png");

  ASSERT_TRUE(focus("Run test job")) << wf::test::names_of(read_page(), "push button");
  input->key("Return");
  ASSERT_TRUE(app->wait_for_output("page call hub_run_test_job")) << app->output();
  // The new group shows in the table while the hub runs it, then the watch ends on its
  // acceptance.
  EXPECT_TRUE(eventually([&] { return wf::test::shows_words(read_page(), "builtin.sha256-manifest 1.0.0"); }));
  ASSERT_TRUE(eventually([&] {
    return wf::test::shows_words(read_page(), "verified by the hub's sha256-manifest verifier");
  })) << "the test job did not settle";
  EXPECT_TRUE(shows("2 recent groups"));
  keep("work-test-job-completed.png");
  const Value groups = listed_groups();
  ASSERT_EQ(groups.size(), 2u) << groups.dump();
  const std::string test_group = groups[0]["groupId"].get<std::string>();
  const std::string seeded_group = groups[1]["groupId"].get<std::string>();
  EXPECT_TRUE(shows("test job " + test_group.substr(0, 8) + " completed"));

  // The test job's group is the selected one: its results are fetched into its own folder;
  // the built-in workload keeps no output file, so the folder stays empty.
  const fs::path results = home.home() / "Downloads" / "Wendlefax-results";
  ASSERT_TRUE(focus("Fetch results")) << wf::test::names_of(read_page(), "push button");
  input->key("Return");
  ASSERT_TRUE(eventually([&] {
    return wf::test::shows_words(read_page(), "results for " + test_group.substr(0, 8) + " (completed)");
  }));
  EXPECT_TRUE(shows("verified by the hub; this workload returns no output file"));
  EXPECT_TRUE(fs::is_directory(results / test_group));
  EXPECT_TRUE(fs::is_empty(results / test_group));
  EXPECT_EQ(wf::test::mode_of(results / test_group), 0700u);

  // The finished group with outputs, opened from its row, is fetched next: one file a shard.
  const std::string open_seeded =
      std::string("Open job group ") + seeded_workload + " · " + seeded_group.substr(0, 8);
  ASSERT_TRUE(focus(open_seeded, /*backwards=*/true)) << wf::test::names_of(read_page(), "push button");
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return wf::test::shows_words(read_page(), "finished — every job verified · 2 of 2 jobs verified"); }));
  ASSERT_TRUE(focus("Fetch results", /*backwards=*/true)) << wf::test::names_of(read_page(), "push button");
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return fs::exists(results / seeded_group / "shard-1.out"); }));
  EXPECT_TRUE(eventually([&] {
    return wf::test::shows_words(read_page(), "results for " + seeded_group.substr(0, 8) + " (completed)");
  }));
  for (const char* name : {"shard-0.out", "shard-1.out"}) {
    EXPECT_EQ(wf::test::mode_of(results / seeded_group / name), 0600u) << name;
    EXPECT_TRUE(wf::test::read_file(results / seeded_group / name).starts_with("stand-in output of shard"));
  }
  keep("work-results-fetched.png");
  EXPECT_EQ(app->terminate(), 0);
  EXPECT_EQ(pool->terminate(), 0);
}

}  // namespace
