// Opening Vistrel refuses with the bare code "vistrel_bundle_unavailable" whatever the assets
// carry: with and without the bundle files, with keys of several leading slashes, with a
// damaged entry, and through the page command.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "page/page_assets.hpp"
#include "shell/shell_services.hpp"
#include "support/table_command.hpp"
#include "vistrel/commands.hpp"
#include "vistrel/vistrel_app.hpp"

namespace {

using wf::assets::AssetEntry;
using wf::assets::AssetTable;

AssetTable table_of(const std::vector<AssetEntry>& entries) {
  return AssetTable{.entries = entries, .script_hashes = {}};
}

TEST(VistrelOpen, RefusesWithTheBareCodeWhateverTheAssetsCarry) {
  // The compressed bytes are not Brotli: reading them fails, which changes nothing.
  const std::vector<std::vector<AssetEntry>> sets = {
      {},
      {{"/index.html", "x", 1, "text/html"}},
      {{"/vistrel/manifest.json", "not brotli", 10, "application/json"},
       {"/vistrel/__zelph_original_index.bin", "", 1073, "application/octet-stream"}},
      {{"//vistrel/manifest.json", "", 2, "application/json"}},
      {{"vistrel/__zelph_original_index.bin", "", 0, "application/octet-stream"}},
  };
  for (const auto& entries : sets) {
    auto opened = wf::vistrel::open(table_of(entries));
    ASSERT_FALSE(opened) << entries.size();
    EXPECT_EQ(opened.error(), "vistrel_bundle_unavailable");
  }
  auto carried = wf::vistrel::open(wf::assets::embedded_assets());
  ASSERT_FALSE(carried);
  EXPECT_EQ(carried.error(), "vistrel_bundle_unavailable");
}

TEST(VistrelOpen, ThePageCommandAnswersTheRefusalUnchanged) {
  auto answer = wf::test::run_table_command(wf::vistrel::vistrel_commands(), "vistrel_open",
                                            wf::json::Value::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "vistrel_bundle_unavailable");

  // In the application the shell hands the command the carried page files.
  wf::shell::ShellServices carrying;
  carrying.set_page_assets(&wf::assets::embedded_assets());
  answer = wf::test::run_table_call(wf::vistrel::vistrel_commands(), "vistrel_open",
                                    wf::json::Value::object(), {}, nullptr, carrying);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "vistrel_bundle_unavailable");
}

}  // namespace
