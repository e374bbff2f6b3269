// The embedded asset table: packing (what asset_packer writes), the lookup with its
// fallbacks, content types, Brotli at serving time, and the script hashes of the page policy.
// The first part packs small tables of its own to show each rule; the second checks the table
// this program was built with against the files of ui/.

#include "page/page_assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "asset_packer/page_asset_pack.hpp"
#include "core/child_process.hpp"
#include "page/app_context.hpp"
#include "support/temp_home.hpp"

namespace {

namespace assets = wf::assets;
using namespace std::string_literals;

// script-src stands in the middle on purpose: hashes appended to the end of the policy would land
// in connect-src and fail the comparison.
constexpr std::string_view policy = "default-src 'self'; script-src 'self'; connect-src 'none'";

// A packed table and the AssetTable view over it, as the generated source would define it.
struct Packed {
  // Owns the bytes. The entries, the hashes and the table below only refer to them, so a Packed
  // must outlive whatever is taken from its table.
  assets::PackedTable packed;
  std::vector<assets::AssetEntry> entries;
  std::vector<std::string_view> hashes;
  assets::AssetTable table;

  explicit Packed(const std::vector<assets::PackFile>& files) {
    auto result = assets::pack(files, 5);
    EXPECT_TRUE(result.has_value()) << result.error();
    packed = std::move(*result);
    for (const auto& entry : packed.entries) {
      // An entry names its contents by index, which lets two keys share one stored blob.
      const auto& content = packed.contents[entry.content];
      entries.push_back({entry.key, content.compressed, content.size, entry.content_type});
    }
    for (const auto& hash : packed.script_hashes) hashes.push_back(hash);
    // Comes last because the table refers to both vectors: a push_back after this could move their
    // storage and leave the table pointing at the old one.
    table = assets::AssetTable{entries, hashes};
  }
};

// Begins with the TrueType signature, whose zero bytes need the s suffix; as a plain C string it
// would be empty. The run of 3000 equal letters gives the compressor something to shrink.
const std::string font_bytes = "\x00\x01\x00\x00"s + std::string(3000, 'F') + "glyphs";

// Ten files with nine distinct contents, as the font appears under two keys. Two are scripts; the
// source map is not one although its name contains .js. The counts in the tests below depend on
// this list.
std::vector<assets::PackFile> page_files() {
  return {
      {"/index.html", "<!doctype html><script type=\"module\" src=\"main.js\"></script>"},
      {"/main.js", "import './depth.js';\nconsole.log('main');\n"},
      {"/depth.js", "export const depth = 1;\n"},
      {"/styles.css", "body { margin: 0 }\n"},
      {"/fonts/Inter-Variable.ttf", font_bytes},
      {"/vistrel/assets/Inter-Variable-VF2RPR_K.ttf", font_bytes},
      {"/vistrel/index.html", "<!doctype html><title>viewer</title>"},
      {"/guide.html", "<p>guide</p>"},
      {"/main.js.map", "{\"version\":3}"},
      {"/empty.txt", ""},
  };
}

// Works out a policy hash source from the bytes themselves, so tests can compare the packed hashes
// with an independent result. The single quotes are part of the policy syntax.
std::string sha256_source(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::array<unsigned char, 64> text{};
  // 32 bytes become 44 Base64 characters, and the count returned leaves out the closing zero byte,
  // so the 64-byte buffer has room to spare.
  int n = EVP_EncodeBlock(text.data(), digest.data(), 32);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(text.data()), n) + "'";
}

TEST(PageAssetLookup, PathsResolveThroughTheFallbacksToTheMainPage) {
  Packed p(page_files());
  struct Case {
    std::string path;
    std::string key;
  };
  // An exact key wins; otherwise the path is tried with .html and with /index.html added, and what
  // still names nothing gets the main page. So /guide finds /guide.html, and a missing script is
  // answered with a page, not an error. /empty.txt shows that a file without contents still counts
  // as found.
  const std::vector<Case> cases{
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/main.js", "/main.js"},
      {"/main.js.map", "/main.js.map"},  // served though no page asks for it
      {"/guide", "/guide.html"},
      {"/vistrel", "/vistrel/index.html"},
      {"/vistrel/", "/index.html"},  // "vistrel/" + ".html" and "/index.html" name nothing
      {"/no/such/file.js", "/index.html"},
      {"/INDEX.HTML", "/index.html"},  // keys are exact: another case is another name
      {"/empty.txt", "/empty.txt"},
  };
  for (const auto& c : cases) {
    auto served = assets::serve(p.table, c.path, policy);
    ASSERT_TRUE(served.has_value()) << c.path << ": " << served.error();
    EXPECT_EQ(served->key, c.key) << c.path;
    // The entry records the unpacked size, so this would catch a body served compressed or cut
    // short.
    EXPECT_EQ(served->body.size(), assets::find(p.table, c.key)->size) << c.path;
  }
}

TEST(PageAssetLookup, PagesCarryThePolicyWithEveryScriptHashAndOtherFilesNone) {
  Packed p(page_files());
  auto page = assets::serve(p.table, "/", policy);
  ASSERT_TRUE(page.has_value());
  ASSERT_TRUE(page->policy.has_value());
  // One hash for each of the two scripts. They are sorted because the table keeps its hashes in
  // order of their text, not of the file names.
  std::array<std::string, 2> expected{
      sha256_source("export const depth = 1;\n"),
      sha256_source("import './depth.js';\nconsole.log('main');\n")};
  std::ranges::sort(expected);
  // The hashes go between 'self' and the semicolon, inside script-src, and connect-src stays as it
  // was.
  EXPECT_EQ(*page->policy, "default-src 'self'; script-src 'self' " + expected[0] + " " +
                               expected[1] + "; connect-src 'none'");
  EXPECT_TRUE(std::is_sorted(p.hashes.begin(), p.hashes.end()));

  auto viewer = assets::serve(p.table, "/vistrel/index.html", policy);
  ASSERT_TRUE(viewer.has_value());
  // A page gets the hashes of all scripts in the table, not just those it loads itself, so both
  // pages carry one and the same policy.
  EXPECT_EQ(viewer->policy, page->policy);

  for (const char* path : {"/main.js", "/styles.css", "/fonts/Inter-Variable.ttf"}) {
    auto served = assets::serve(p.table, path, policy);
    ASSERT_TRUE(served.has_value());
    EXPECT_FALSE(served->policy.has_value()) << path;
  }
}

TEST(PageAssetLookup, ServedContentsAreTheOriginalBytes) {
  auto files = page_files();
  Packed p(files);
  for (const auto& file : files) {
    // Unlike serve, lookup has no fallbacks: the key must match exactly, leading slash included,
    // or there is no result.
    auto body = assets::lookup(p.table, file.key);
    ASSERT_TRUE(body.has_value()) << file.key;
    EXPECT_EQ(*body, file.contents) << file.key;
  }
  EXPECT_FALSE(assets::lookup(p.table, "/missing.js").has_value());
  EXPECT_FALSE(assets::lookup(p.table, "index.html").has_value()) << "keys begin with /";
}

TEST(PageAssetLookup, IdenticalContentsAreStoredOnceUnderBothKeys) {
  Packed p(page_files());
  const auto* font = assets::find(p.table, "/fonts/Inter-Variable.ttf");
  const auto* copy = assets::find(p.table, "/vistrel/assets/Inter-Variable-VF2RPR_K.ttf");
  ASSERT_NE(font, nullptr);
  ASSERT_NE(copy, nullptr);
  // Compares addresses, not bytes: both entries must point at the same stored contents.
  EXPECT_EQ(font->compressed.data(), copy->compressed.data());
  // Ten files less the one repeated font leave nine stored contents.
  EXPECT_EQ(p.packed.contents.size(), page_files().size() - 1);
  EXPECT_EQ(assets::lookup(p.table, font->key), assets::lookup(p.table, copy->key));
}

TEST(PageAssetLookup, ScriptHashesCoverEveryServedScriptOnceEach) {
  auto files = page_files();
  // A third script key with the contents of /depth.js: three scripts, but still two hashes.
  files.push_back({"/copy-of-depth.js", "export const depth = 1;\n"});
  Packed p(files);
  // A set drops repeats, so equal sizes mean that no hash source was listed twice.
  std::set<std::string_view> distinct(p.hashes.begin(), p.hashes.end());
  EXPECT_EQ(distinct.size(), p.hashes.size()) << "hash sources are pairwise different";
  EXPECT_EQ(p.hashes.size(), 2u) << "two distinct scripts, one of them under two keys";
  for (const auto& entry : p.entries) {
    // Matches the end of the key, which leaves /main.js.map out.
    if (!entry.key.ends_with(".js")) continue;
    auto served = assets::serve(p.table, entry.key, policy);
    ASSERT_TRUE(served.has_value());
    EXPECT_TRUE(distinct.contains(sha256_source(served->body))) << entry.key;
  }
}

TEST(PageAssetLookup, ADamagedEntryOrAMissingMainPageFailsTheRequest) {
  Packed p(page_files());
  // Only this copy of the entries is altered; the packed table keeps its good bytes.
  auto entries = p.entries;
  auto index =
      std::ranges::find(entries, std::string_view("/index.html"), &assets::AssetEntry::key);
  // The entry merely refers to its bytes, so they are copied before being changed. The copy must
  // live as long as the damaged table is used.
  std::string broken(index->compressed);
  broken[broken.size() / 2] = static_cast<char>(broken[broken.size() / 2] ^ 0x5a);
  // Besides the changed byte, the last two are cut off, which leaves the Brotli stream without its
  // proper end.
  broken.resize(broken.size() - 2);
  index->compressed = broken;
  assets::AssetTable damaged{entries, p.hashes};
  auto served = assets::serve(damaged, "/", policy);
  // A damaged file is reported as an error naming its key; nothing else is served in its place.
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error(), "the carried page file /index.html is damaged");
  EXPECT_FALSE(assets::lookup(damaged, "/index.html").has_value());

  // Packing accepts a table without a main page. The lack shows when a request falls through to
  // it, with a message different from the one for damage.
  Packed without(std::vector<assets::PackFile>{{"/main.js", "1"}});
  auto none = assets::serve(without.table, "/elsewhere", policy);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "the page files carry no /index.html");
}

TEST(PageAssetPacking, ContentTypesComeFromSignaturesBeforeExtensions) {
  struct Case {
    std::string key;
    std::string contents;
    std::string type;
  };
  // The PNG signature followed by filler; the type is decided by these first bytes alone.
  const std::string png = "\x89PNG\r\n\x1a\n rest";
  // RIFX in place of RIFF fails the WebP signature, so the .bin extension decides and gives the
  // general binary type. HTML text under .bin is not recognised by its contents either. Of a
  // double extension the last part counts: .js.map is JSON and .d.ts is plain text. The s suffix
  // keeps the zero bytes in the WebP and WebAssembly samples.
  const std::vector<Case> cases{
      {"/index.html", "<!doctype html>", "text/html"},
      {"/main.js", "export {}", "text/javascript"},
      {"/styles.css", "a{}", "text/css"},
      {"/vistrel/manifest.json", "{}", "application/json"},
      {"/vistrel/manifest.webmanifest", "{}", "application/manifest+json"},
      {"/main.js.map", "{}", "application/json"},
      {"/fonts/OFL-Inter.txt", "licence", "text/plain"},
      {"/fonts/PROVENANCE.md", "# notes", "text/plain"},
      {"/main.d.ts", "export {}", "text/plain"},
      {"/pemblo/chat-poster-128.png", png, "image/png"},
      {"/picture.bin", png, "image/png"},      // the contents decide
      {"/drawing.svg", png, "image/svg+xml"},  // except for ".svg"
      {"/pools/coastal-720.webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"/not-webp.bin", "RIFX\x10\0\0\0WEBPVP8 "s, "application/octet-stream"},
      {"/fonts/Inter-Variable.ttf", font_bytes, "font/ttf"},
      {"/fonts/x.woff2", "wOF2....", "font/woff2"},
      {"/vistrel/favicon.svg", "<svg/>", "image/svg+xml"},
      {"/vistrel/__zelph_original_index.bin", "<!doctype html>", "application/octet-stream"},
      {"/photo.jpg", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"/module.wasm", "\0asm\1\0\0\0"s, "application/wasm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(assets::content_type_for(c.key, c.contents), c.type) << c.key;
  }
}

TEST(PageAssetPacking, PagesWithInlineScriptsAreRefused) {
  struct Case {
    std::string html;
    bool refused;
  };
  // A script element passes if it has a src or holds nothing but white space; letter case does not
  // matter. data-src is a different attribute and does not count as src, the word script in
  // running text is no element, and one good script does not excuse an inline one after it.
  const std::vector<Case> cases{
      {"<script type=\"module\" src=\"main.js\"></script>", false},
      {"<SCRIPT SRC='a.js'></SCRIPT>", false},
      {"<script></script>", false},
      {"<script>\n  \n</script>", false},
      {"<script>alert(1)</script>", true},
      {"<script type=\"module\">import './a.js'</script>", true},
      {"<script data-src=\"a.js\">run()</script>", true},
      {"<p>script</p><script src=\"a.js\"></script><script>x()</script>", true},
  };
  for (const auto& c : cases) {
    // One refused page fails the whole pack, so no table is produced at all.
    auto packed = assets::pack({{"/index.html", c.html}}, 1);
    EXPECT_EQ(!packed.has_value(), c.refused) << c.html;
    if (!packed) {
      EXPECT_EQ(packed.error(),
                "/index.html carries an inline script; the page policy admits scripts from "
                "carried files only, so move it into a module file");
    }
  }
}

TEST(PageAssetPacking, PolicyHashesGoIntoScriptSrcOnly) {
  const std::array<std::string_view, 2> hashes{"'sha256-A'", "'sha256-B'"};
  EXPECT_EQ(assets::policy_with_hashes("default-src 'self'; script-src 'self'", hashes),
            "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'");
  // script-src-elem begins with the same letters as script-src. Directive names have to be
  // compared whole, or the hashes would end up in the wrong one.
  EXPECT_EQ(assets::policy_with_hashes("script-src-elem 'self'; script-src 'self'", hashes),
            "script-src-elem 'self'; script-src 'self' 'sha256-A' 'sha256-B'");
  // Without a script-src the policy comes back unchanged; no directive is added to hold the
  // hashes.
  EXPECT_EQ(assets::policy_with_hashes("default-src 'self'", hashes), "default-src 'self'");
  // No hashes means no change, not even a trailing space.
  EXPECT_EQ(assets::policy_with_hashes("script-src 'self'", {}), "script-src 'self'");
}

TEST(PageAssetPacking, CollectingADirectoryKeysEveryFileAndSkipsHiddenOnes) {
  wf::test::TempHome home;
  auto root = home.root() / "ui";
  std::filesystem::create_directories(root / "fonts");
  std::filesystem::create_directories(root / ".cache");
  wf::test::write_file(root / "index.html", "<p>");
  wf::test::write_file(root / "fonts" / "a.ttf", "font");
  wf::test::write_file(root / ".index.html.swp", "junk");
  // The name x.js is not hidden, but its folder is: a hidden directory is skipped with all it
  // holds.
  wf::test::write_file(root / ".cache" / "x.js", "junk");
  auto files = assets::collect_files(root);
  ASSERT_TRUE(files.has_value()) << files.error();
  std::vector<std::string> keys;
  for (const auto& f : *files) keys.push_back(f.key);
  // Keys are paths below the root with a leading slash. They are expected in sorted order, while a
  // directory walk promises none, so collect_files has to provide it.
  EXPECT_EQ(keys, (std::vector<std::string>{"/fonts/a.ttf", "/index.html"}));
  // A missing directory is an error, not an empty list, so a mistyped path cannot yield an empty
  // table.
  EXPECT_FALSE(assets::collect_files(root / "missing").has_value());
}

// The packer as the build runs it: a real process over a real directory.
TEST(PageAssetPacking, ThePackerWritesTheSourceOnlyWhenItChangesAndRefusesInlineScripts) {
  const char* build = std::getenv("WF_BUILD_DIR");
  // Must come before the path is built, since making a std::string from a null pointer is
  // undefined.
  ASSERT_NE(build, nullptr);
  const std::string packer = std::string(build) + "/tools/asset_packer/asset_packer";
  wf::test::TempHome home;
  auto root = home.root() / "ui";
  std::filesystem::create_directories(root);
  wf::test::write_file(root / "index.html", "<script type=\"module\" src=\"main.js\"></script>");
  wf::test::write_file(root / "main.js", "export {};\n");
  wf::test::write_file(home.root() / "bridge.js", "(() => {})();\n");
  const auto out = home.root() / "assets.cpp";
  // The same command runs three times below; only the files it reads change in between.
  wf::ChildSpec child_spec{packer,
                     {"--root", root.string(), "--bridge", (home.root() / "bridge.js").string(),
                      "--out", out.string(), "--quality", "1"}};
  auto first = wf::run_child(child_spec);
  // Two separate questions: whether the process could be run at all, and then whether it ended
  // successfully.
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(first->success()) << first->err;
  auto source = wf::test::read_file(out);
  // The key is looked for with its quotes, as the string literal it becomes in the generated
  // source.
  EXPECT_NE(source.find("\"/main.js\""), std::string::npos);
  EXPECT_NE(source.find(sha256_source("export {};\n")), std::string::npos);
  EXPECT_NE(source.find("(() => {})();"), std::string::npos);

  auto stamp = std::filesystem::last_write_time(out);
  // Moves the file's time back an hour, so that a rewrite would show even where file times are
  // coarse or the two runs fall close together.
  std::filesystem::last_write_time(out, stamp - std::chrono::hours(1));
  auto again = wf::run_child(child_spec);
  ASSERT_TRUE(again.has_value() && again->success());
  EXPECT_EQ(std::filesystem::last_write_time(out), stamp - std::chrono::hours(1))
      << "an unchanged page rewrites nothing";

  // The same page now holds an inline script. The packer must fail, name the page on its error
  // output and leave the earlier source as it was.
  wf::test::write_file(root / "index.html", "<script>alert(1)</script>");
  auto refused = wf::run_child(child_spec);
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->success());
  EXPECT_NE(refused->err.find("/index.html carries an inline script"), std::string::npos);
  EXPECT_EQ(wf::test::read_file(out), source) << "a refused page leaves the last source";
}

// ----- the table this program carries -----

TEST(EmbeddedAssets, TheTableIsOrderedAndEveryEntryUnpacksToItsSize) {
  const auto& table = assets::embedded_assets();
  // An empty table would pass the loop below without checking anything.
  ASSERT_FALSE(table.entries.empty());
  EXPECT_TRUE(std::ranges::is_sorted(table.entries, {}, &assets::AssetEntry::key));
  for (const auto& entry : table.entries) {
    auto body = assets::contents(entry);
    ASSERT_TRUE(body.has_value()) << entry.key;
    EXPECT_EQ(body->size(), entry.size) << entry.key;
    // The type stored at packing time must match the one worked out again from the unpacked bytes,
    // so a change to the type rules without a fresh table shows here.
    EXPECT_EQ(entry.content_type, assets::content_type_for(entry.key, *body)) << entry.key;
  }
}

TEST(EmbeddedAssets, EveryServedScriptHasItsHashInThePolicy) {
  const auto& table = assets::embedded_assets();
  std::set<std::string_view> hashes(table.script_hashes.begin(), table.script_hashes.end());
  EXPECT_EQ(hashes.size(), table.script_hashes.size());
  std::set<std::string> served_hashes;
  for (const auto& entry : table.entries) {
    if (!entry.key.ends_with(".js")) continue;
    // An empty policy is enough here, since scripts are served without one.
    auto served = assets::serve(table, entry.key, "");
    ASSERT_TRUE(served.has_value());
    // Shows that the script itself answered; a key that was not found would have fallen back to
    // the main page.
    EXPECT_EQ(served->key, entry.key);
    EXPECT_EQ(served->content_type, "text/javascript") << entry.key;
    served_hashes.insert(sha256_source(served->body));
  }
  // Equality works both ways: no script lacks its hash, and no hash is left over from a script
  // that is gone.
  EXPECT_EQ(served_hashes, std::set<std::string>(hashes.begin(), hashes.end()));
}

TEST(EmbeddedAssets, TheMainPageIsServedWithTheContextPolicy) {
  auto context = wf::generated_context::inner(assets::embedded_assets());
  // Two spellings of the root and one unknown path, all of which must end at the main page.
  for (std::string_view path : {"", "/", "/no-such-page"}) {
    auto served = assets::serve(context.assets, path, context.security.content_security_policy);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, "/index.html");
    EXPECT_EQ(served->content_type, "text/html");
    ASSERT_TRUE(served->policy.has_value());
    // The hashes must start right after 'self' in script-src. Together with the check of the
    // ending below, this fixes the policy on both sides of the list without naming hashes that
    // change with each edit of a script.
    EXPECT_TRUE(served->policy->starts_with(
        "default-src 'self'; style-src 'self'; script-src 'self' 'sha256-"))
        << *served->policy;
    EXPECT_TRUE(served->policy->ends_with("; connect-src 'none'")) << *served->policy;
    for (auto hash : context.assets.script_hashes) {
      EXPECT_NE(served->policy->find(hash), std::string::npos) << hash;
    }
  }
}

TEST(EmbeddedAssets, EveryFileOfTheUiFolderIsCarriedAsItIs) {
  // The source tree, given by the suites' runner.
  const char* source = std::getenv("WF_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "WF_SOURCE_DIR is not set";
  auto files = assets::collect_files(std::filesystem::path(source) / "ui");
  ASSERT_TRUE(files.has_value()) << files.error();
  const auto& table = assets::embedded_assets();
  // The build adds entries of its own: the Vistrel bundle's manifest, its kept start page, the
  // page's modules bundled into its first script with its source map, and the chunks that
  // script loads later with theirs.
  std::size_t chunks = 0;
  for (const auto& entry : table.entries) {
    // Counts the chunks' source maps too, since they share the prefix.
    if (entry.key.starts_with("/chunks/")) chunks += 1;
  }
  EXPECT_GT(chunks, 0U);
  // The 4 stands for the viewer's manifest, its kept start page, the bundled script and that
  // script's map, each looked up below. A further generated file must be added to this sum. Chunks
  // are counted from the table because their number depends on how the bundle is split.
  EXPECT_EQ(files->size() + 4 + chunks, table.entries.size());
  EXPECT_TRUE(assets::lookup(table, "/vistrel/manifest.json").has_value());
  EXPECT_TRUE(assets::lookup(table, "/main.bundle.js").has_value());
  EXPECT_TRUE(assets::lookup(table, "/main.bundle.js.map").has_value());
  // The kept start page must hold the same bytes as the viewer's index page, though it is stored
  // under a .bin name.
  EXPECT_EQ(assets::lookup(table, "/vistrel/__zelph_original_index.bin"),
            assets::lookup(table, "/vistrel/index.html"));
  for (const auto& file : *files) {
    // A missing entry and one with older contents both compare unequal, so an edit in ui/ that was
    // not followed by a build fails here.
    EXPECT_EQ(assets::lookup(table, file.key), file.contents) << file.key << " is stale or absent";
  }
}

}  // namespace
