// The page's start-up shape: a first script bundled at build time from the modules of ui/, the
// chunks it loads later when a Depth section first opens, all carried beside them, and the
// carried fonts preloaded by the main page. The first part runs the build's own bundling step
// (esbuild through tools/page_bundler/bundle_page.cmake) and the packer's --add and --add-tree
// over small pages of their own; the second reads the table this program carries. Every
// script has its source map beside it, naming its sources where the page carries them and
// holding none of their text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// The source map of a script: the script ends with the reference to it, under the script's
// own name and ".map", and the map names its sources and carries none of their text. Gives
// the sources named.
std::vector<std::string> page_bundle_map_sources(const std::string& name, const std::string& script,
                                                 const std::string& map_text) {
  const std::string reference = "//# sourceMappingURL=" + name + ".map";
  auto end = script.find_last_not_of("\n");
  EXPECT_TRUE(end != std::string::npos && script.substr(0, end + 1).ends_with(reference))
      << name << " ends with: " << script.substr(script.size() - std::min<std::size_t>(script.size(), 80));
  auto map = nlohmann::json::parse(map_text, nullptr, false);
  EXPECT_TRUE(map.is_object()) << name << ".map is not a map";
  if (!map.is_object()) return {};
  EXPECT_EQ(map.value("version", 0), 3) << name;
  EXPECT_FALSE(map.contains("sourcesContent")) << name << ".map carries its sources";
  EXPECT_NE(map_text.find("\"mappings\""), std::string::npos) << name;
  std::vector<std::string> sources;
  if (map.contains("sources") && map["sources"].is_array()) {
    for (const auto& source : map["sources"]) sources.push_back(source.get<std::string>());
  }
  EXPECT_FALSE(sources.empty()) << name;
  return sources;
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
  // The map names the modules where the page carries them, relative to the script.
  auto sources = page_bundle_map_sources("main.bundle.js", text, wf::test::read_file(out.string() + ".map"));
  std::ranges::sort(sources);
  EXPECT_EQ(sources, (std::vector<std::string>{"main.js", "modules/depth.js", "modules/words.js"}));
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
  EXPECT_FALSE(fs::exists(out.string() + ".map"));

  // So does a missing bundler, naming the way to install it.
  auto missing = bundle(home.root() / "no-esbuild", ui / "main.js", out);
  EXPECT_FALSE(missing.success());
  EXPECT_NE(missing.err.find("scripts/install-deps"), std::string::npos) << missing.err;
}

// The names of the files in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

TEST(PageBundle, AModuleLoadedLaterGoesIntoAChunkAndEachRunLeavesOnlyItsOwnChunks) {
  ASSERT_FALSE(source_dir().empty()) << "WF_SOURCE_DIR is not set";
  const auto esbuild = source_dir() / "tools/page_bundler/node_modules/.bin/esbuild";
  wf::test::TempHome home;
  auto ui = home.root() / "ui";
  fs::create_directories(ui / "modules");
  wf::test::write_file(ui / "main.js",
                       "import { word } from './modules/words.js';\n"
                       "export async function open() {\n"
                       "  const { depth } = await import('./modules/depth-view.js');\n"
                       "  return depth + word;\n}\n");
  wf::test::write_file(ui / "modules/depth-view.js",
                       "import { word } from './words.js';\n"
                       "export const depth = 'late section ' + word.length;\n");
  wf::test::write_file(ui / "modules/words.js", "export const word = 'deep';\n");
  const auto out = home.root() / "out/main.bundle.js";

  auto made = bundle(esbuild, ui / "main.js", out);
  ASSERT_TRUE(made.success()) << made.err;
  auto first = wf::test::read_file(out);
  EXPECT_EQ(first.find("late section"), std::string::npos) << "the late module stays out: " << first;
  EXPECT_NE(first.find("\"deep\""), std::string::npos) << first;
  EXPECT_EQ(first.find("\nimport "), std::string::npos) << "nothing more is fetched at start: " << first;
  EXPECT_NE(first.find("import(\"./chunks/depth-view.js\")"), std::string::npos) << first;
  // The chunk is the late module with its own copy of what it imports: one file to fetch.
  ASSERT_EQ(names_in(home.root() / "out/chunks"),
            (std::vector<std::string>{"depth-view.js", "depth-view.js.map"}));
  auto late = wf::test::read_file(home.root() / "out/chunks/depth-view.js");
  auto late_sources = page_bundle_map_sources(
      "depth-view.js", late, wf::test::read_file(home.root() / "out/chunks/depth-view.js.map"));
  std::ranges::sort(late_sources);
  EXPECT_EQ(late_sources, (std::vector<std::string>{"../modules/depth-view.js", "../modules/words.js"}));
  EXPECT_NE(late.find("late section"), std::string::npos) << late;
  EXPECT_NE(late.find("\"deep\""), std::string::npos) << late;
  EXPECT_EQ(late.find("import "), std::string::npos) << late;

  // Without the late module the next run leaves no chunk of the earlier one behind.
  wf::test::write_file(ui / "main.js",
                       "import { word } from './modules/words.js';\nexport const open = word;\n");
  auto again = bundle(esbuild, ui / "main.js", out);
  ASSERT_TRUE(again.success()) << again.err;
  EXPECT_TRUE(names_in(home.root() / "out/chunks").empty());

  // A failed run leaves neither the script nor chunks.
  wf::test::write_file(ui / "main.js", "export const open = import('./modules/gone.js');\n");
  auto broken = bundle(esbuild, ui / "main.js", out);
  EXPECT_FALSE(broken.success());
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out.string() + ".map"));
  EXPECT_FALSE(fs::exists(home.root() / "out/chunks"));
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

TEST(PageBundle, ThePackerCarriesAnAddedFolderUnderItsPrefixWithItsScriptHashes) {
  const char* build = std::getenv("WF_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const std::string packer = std::string(build) + "/tools/asset_packer/asset_packer";
  wf::test::TempHome home;
  auto root = home.root() / "ui";
  fs::create_directories(root);
  wf::test::write_file(root / "index.html", "<script type=\"module\" src=\"app.js\"></script>");
  auto chunks = home.root() / "out/chunks";
  fs::create_directories(chunks / "deeper");
  wf::test::write_file(chunks / "late-1.js", "export const late = 1;\n");
  wf::test::write_file(chunks / "deeper/late-2.js", "export const late = 2;\n");
  wf::test::write_file(home.root() / "bridge.js", "(() => {})();\n");
  const auto out = home.root() / "assets.cpp";
  auto run = [&](const std::string& tree) {
    wf::ChildSpec packing{packer,
                          {"--root", root.string(), "--bridge", (home.root() / "bridge.js").string(),
                           "--out", out.string(), "--quality", "1", "--add-tree", tree}};
    auto outcome = wf::run_child(packing);
    EXPECT_TRUE(outcome.has_value()) << outcome.error();
    return outcome.value_or(wf::ChildOutcome{});
  };

  auto packed = run("/chunks=" + chunks.string());
  ASSERT_TRUE(packed.success()) << packed.err;
  auto source = wf::test::read_file(out);
  EXPECT_NE(source.find("\"/chunks/late-1.js\""), std::string::npos);
  EXPECT_NE(source.find("\"/chunks/deeper/late-2.js\""), std::string::npos);
  EXPECT_NE(source.find(assets::hash_source("export const late = 1;\n")), std::string::npos);
  EXPECT_NE(source.find(assets::hash_source("export const late = 2;\n")), std::string::npos);

  auto absent = run("/chunks=" + (home.root() / "nothing").string());
  EXPECT_FALSE(absent.success());
  EXPECT_NE(absent.err.find("is not a directory"), std::string::npos) << absent.err;

  fs::create_directories(root / "chunks");
  wf::test::write_file(root / "chunks/late-1.js", "export {};\n");
  EXPECT_FALSE(run("/chunks=" + chunks.string()).success()) << "a key the root already has";

  for (const char* bad : {"chunks=x", "/chunks", "/chunks=", "/=x", "/chunks/=x"}) {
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

// The keys of the chunks one carried script names, statically or through import(); a chunk
// names its neighbours relative to the chunks' folder.
std::set<std::string> chunks_named(const std::string& key, const std::string& script) {
  const std::string folder = key.starts_with("/chunks/") ? "/chunks/" : "/";
  std::regex named(R"re((?:from |import\()"\./([^"]+\.js)")re");
  std::set<std::string> keys;
  for (std::sregex_iterator it(script.begin(), script.end(), named), end; it != end; ++it) {
    keys.insert(folder + (*it)[1].str());
  }
  return keys;
}

TEST(EmbeddedPageStart, TheMainPageLoadsItsFirstScriptAndEveryChunkItNamesIsCarried) {
  const auto& table = assets::embedded_assets();
  auto page = assets::contents(*assets::find(table, "/index.html"));
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(attribute_values(*page, "script", "src"), std::vector<std::string>{"main.bundle.js"});
  const std::set<std::string_view> hashes(table.script_hashes.begin(), table.script_hashes.end());

  // From the first script, every chunk named is carried as a script with its policy hash.
  std::set<std::string> reached{"/main.bundle.js"};
  std::vector<std::string> pending{"/main.bundle.js"};
  std::string first;
  std::string late;
  while (!pending.empty()) {
    auto key = pending.back();
    pending.pop_back();
    auto entry = assets::find(table, key);
    ASSERT_NE(entry, nullptr) << key << " is named but not carried";
    EXPECT_EQ(entry->content_type, "text/javascript") << key;
    auto script = assets::contents(*entry);
    ASSERT_TRUE(script.has_value()) << key;
    EXPECT_TRUE(hashes.contains(assets::hash_source(*script))) << key;
    (key == "/main.bundle.js" ? first : late) += *script;
    for (const auto& named : chunks_named(key, *script)) {
      if (reached.insert(named).second) pending.push_back(named);
    }
  }
  EXPECT_NE(first.find("function startPage("), std::string::npos);
  // The panels of the sections made when they first open are in chunks, not the first script.
  for (const char* factory : {"function createAgentsView(", "function createSocialSpacesView(",
                              "function createVistrelFileView(", "function createVistrelHandoffView("}) {
    EXPECT_EQ(first.find(factory), std::string::npos) << factory;
    EXPECT_NE(late.find(factory), std::string::npos) << factory;
  }
  // And no chunk is carried that nothing names (a leftover of an earlier build), nor a map
  // without its script.
  for (const auto& entry : table.entries) {
    std::string key(entry.key);
    if (key.ends_with(".js.map") && (key.starts_with("/chunks/") || key == "/main.bundle.js.map")) {
      EXPECT_TRUE(reached.contains(key.substr(0, key.size() - 4))) << key;
    } else if (key.starts_with("/chunks/")) {
      EXPECT_TRUE(reached.contains(key)) << key;
    }
  }
}

TEST(EmbeddedPageStart, TheFirstScriptAndEveryChunkHaveTheirMapBesideThemWithoutSources) {
  const auto& table = assets::embedded_assets();
  std::vector<std::string> scripts{"/main.bundle.js"};
  for (const auto& entry : table.entries) {
    if (entry.key.starts_with("/chunks/") && entry.key.ends_with(".js")) scripts.emplace_back(entry.key);
  }
  ASSERT_GT(scripts.size(), 1U);
  for (const auto& key : scripts) {
    auto script = assets::lookup(table, key);
    ASSERT_TRUE(script.has_value()) << key;
    // Served as the page scheme serves it: JSON, without the page policy.
    auto served = assets::serve(table, key + ".map", "default-src 'self'");
    ASSERT_TRUE(served.has_value()) << key;
    ASSERT_EQ(served->key, key + ".map") << key << " has no map beside it";
    EXPECT_EQ(served->content_type, "application/json") << key;
    EXPECT_FALSE(served->policy.has_value()) << key;
    const auto name = key.substr(key.rfind('/') + 1);
    const std::string folder = key.substr(0, key.rfind('/') + 1);
    for (const auto& source : page_bundle_map_sources(name, *script, served->body)) {
      // Each source is a module the page carries, found from the script's folder.
      auto carried = fs::path(folder + source).lexically_normal().generic_string();
      EXPECT_TRUE(carried.ends_with(".js")) << key << ": " << source;
      EXPECT_TRUE(assets::lookup(table, carried).has_value()) << key << ": " << source << " as " << carried;
    }
  }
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
