// The page's start-up shape: one bundled script made at build time from the modules of ui/,
// carried beside them, and the carried fonts preloaded by the main page. The first part runs
// the build's own bundling step (esbuild through tools/page_bundler/bundle_page.cmake) and the
// packer's --add over small pages of its own; the second reads the table this program carries.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "asset_packer/page_asset_pack.hpp"
#include "core/child_process.hpp"
#include "page/page_assets.hpp"
#include "support/temp_home.hpp"

namespace {

namespace assets = wf::assets;
namespace fs = std::filesystem;

fs::path source_dir() {
  const char* dir = std::getenv("WF_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path();
}

// Runs the build's bundling step over entry into out.
wf::ChildOutcome bundle(const fs::path& esbuild, const fs::path& entry, const fs::path& out) {
  wf::ChildSpec step{"cmake",
                     {"-DESBUILD=" + esbuild.string(), "-DENTRY=" + entry.string(),
                      "-DOUT=" + out.string(), "-P",
                      (source_dir() / "tools/page_bundler/bundle_page.cmake").string()}};
  step.timeout = std::chrono::seconds(60);
  auto outcome = wf::run_child(step);
  EXPECT_TRUE(outcome.has_value()) << outcome.error();
  return outcome.value_or(wf::ChildOutcome{});
}

TEST(PageBundle, TheBundlingStepJoinsAModuleGraphIntoOneModuleAndFailsPlainly) {
  ASSERT_FALSE(source_dir().empty()) << "WF_SOURCE_DIR is not set";
  const auto esbuild = source_dir() / "tools/page_bundler/node_modules/.bin/esbuild";
  wf::test::TempHome home;
  auto ui = home.root() / "ui";
  fs::create_directories(ui / "modules");
  wf::test::write_file(ui / "main.js",
                       "import { depth } from './modules/depth.js';\n"
                       "export function start() { return depth + 1; }\n");
  wf::test::write_file(ui / "modules/depth.js",
                       "import { word } from './words.js';\nexport const depth = word.length;\n");
  wf::test::write_file(ui / "modules/words.js", "export const word = 'deep';\n");
  const auto out = home.root() / "out/main.bundle.js";

  auto made = bundle(esbuild, ui / "main.js", out);
  ASSERT_TRUE(made.success()) << made.err;
  auto text = wf::test::read_file(out);
  EXPECT_NE(text.find("\"deep\""), std::string::npos) << text;
  EXPECT_NE(text.find("word.length"), std::string::npos) << text;
  EXPECT_NE(text.find("export {"), std::string::npos) << "the bundle stays a module: " << text;
  EXPECT_EQ(text.find("import "), std::string::npos) << "nothing is left to fetch: " << text;

  // A module that names a file that is not there fails the step and leaves no stale bundle.
  wf::test::write_file(ui / "modules/words.js", "export { word } from './gone.js';\n");
  auto broken = bundle(esbuild, ui / "main.js", out);
  EXPECT_FALSE(broken.success());
  EXPECT_NE(broken.err.find("could not be bundled"), std::string::npos) << broken.err;
  EXPECT_FALSE(fs::exists(out));

  // So does a missing bundler, naming the way to install it.
  auto missing = bundle(home.root() / "no-esbuild", ui / "main.js", out);
  EXPECT_FALSE(missing.success());
  EXPECT_NE(missing.err.find("scripts/install-deps"), std::string::npos) << missing.err;
}

TEST(PageBundle, ThePackerCarriesAnAddedFileUnderItsKeyWithItsScriptHash) {
  const char* build = std::getenv("WF_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const std::string packer = std::string(build) + "/tools/asset_packer/asset_packer";
  wf::test::TempHome home;
  auto root = home.root() / "ui";
  fs::create_directories(root);
  wf::test::write_file(root / "index.html", "<script type=\"module\" src=\"app.js\"></script>");
  wf::test::write_file(home.root() / "app.js", "export const bundled = 1;\n");
  wf::test::write_file(home.root() / "bridge.js", "(() => {})();\n");
  const auto out = home.root() / "assets.cpp";
  auto run = [&](const std::string& added) {
    wf::ChildSpec packing{packer,
                          {"--root", root.string(), "--bridge", (home.root() / "bridge.js").string(),
                           "--out", out.string(), "--quality", "1", "--add", added}};
    auto outcome = wf::run_child(packing);
    EXPECT_TRUE(outcome.has_value()) << outcome.error();
    return outcome.value_or(wf::ChildOutcome{});
  };

  auto packed = run("/app.js=" + (home.root() / "app.js").string());
  ASSERT_TRUE(packed.success()) << packed.err;
  auto source = wf::test::read_file(out);
  EXPECT_NE(source.find("\"/app.js\""), std::string::npos);
  EXPECT_NE(source.find(assets::hash_source("export const bundled = 1;\n")), std::string::npos);

  auto unreadable = run("/app.js=" + (home.root() / "missing.js").string());
  EXPECT_FALSE(unreadable.success());
  EXPECT_NE(unreadable.err.find("could not read"), std::string::npos) << unreadable.err;

  wf::test::write_file(root / "app.js", "export {};\n");
  auto twice = run("/app.js=" + (home.root() / "app.js").string());
  EXPECT_FALSE(twice.success()) << "a key the root already has is refused";

  for (const char* bad : {"app.js=x", "/app.js", "/app.js="}) {
    EXPECT_EQ(run(bad).exit_code, 2) << bad;
  }
}

// ----- the table this program carries -----

std::vector<std::string> attribute_values(const std::string& html, const std::string& tag_pattern,
                                          const std::string& attribute) {
  std::vector<std::string> values;
  std::regex tag("<" + tag_pattern + "[^>]*>", std::regex::icase);
  std::regex value(attribute + "=\"([^\"]*)\"", std::regex::icase);
  for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it) {
    std::smatch found;
    std::string text = it->str();
    if (std::regex_search(text, found, value)) values.push_back(found[1]);
  }
  return values;
}

TEST(EmbeddedPageStart, TheMainPageLoadsTheOneCarriedBundle) {
  const auto& table = assets::embedded_assets();
  auto page = assets::contents(*assets::find(table, "/index.html"));
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(attribute_values(*page, "script", "src"), std::vector<std::string>{"main.bundle.js"});

  auto entry = assets::find(table, "/main.bundle.js");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->content_type, "text/javascript");
  auto script = assets::contents(*entry);
  ASSERT_TRUE(script.has_value());
  EXPECT_NE(script->find("function startPage("), std::string::npos);
  EXPECT_EQ(script->find("\nimport "), std::string::npos) << "the bundle imports nothing more";
}

TEST(EmbeddedPageStart, TheMainPagePreloadsEveryCarriedFontAsWoff2) {
  const auto& table = assets::embedded_assets();
  auto page = assets::contents(*assets::find(table, "/index.html"));
  ASSERT_TRUE(page.has_value());
  std::set<std::string> preloaded;
  for (const auto& href : attribute_values(*page, "link rel=\"preload\"", "href")) {
    preloaded.insert("/" + href);
  }
  std::set<std::string> fonts;
  for (const auto& entry : table.entries) {
    if (!entry.key.starts_with("/fonts/") || !entry.content_type.starts_with("font/")) continue;
    fonts.insert(std::string(entry.key));
    EXPECT_EQ(entry.content_type, "font/woff2") << entry.key;
  }
  EXPECT_FALSE(fonts.empty());
  EXPECT_EQ(preloaded, fonts);
  for (const auto& tag : attribute_values(*page, "link rel=\"preload\"", "as")) {
    EXPECT_EQ(tag, "font");
  }
  EXPECT_EQ(attribute_values(*page, "link rel=\"preload\"", "as").size(), fonts.size());
  // Fonts are fetched in CORS mode; a preload without crossorigin would not be the one used.
  std::regex preload("<link rel=\"preload\"[^>]*>");
  for (std::sregex_iterator it(page->begin(), page->end(), preload), end; it != end; ++it) {
    EXPECT_NE(it->str().find(" crossorigin"), std::string::npos) << it->str();
  }
}

}  // namespace
