// The carried Vistrel viewer: the manifest made at build time lists every viewer file with its
// size and SHA-256, the kept start page fits its index.html entry, and the start page carries
// its content policy and the seat-link scrub.

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "core/json_text.hpp"
#include "page/page_assets.hpp"

namespace {

namespace assets = wf::assets;

// Gives the digest as bare lower-case hex, two characters a byte and so 64 for SHA-256, the form
// the manifest entries are compared in. The pair buffer has room for two digits and the closing
// zero that snprintf writes.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

TEST(VistrelBundle, TheManifestListsEveryViewerFileWithItsSizeAndDigest) {
  const auto& table = assets::embedded_assets();
  auto text = assets::lookup(table, "/vistrel/manifest.json");
  ASSERT_TRUE(text);
  auto manifest = wf::json::parse(*text);
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ((*manifest)["schemaVersion"], "zelph.vistrel-bundle/1");
  EXPECT_EQ((*manifest)["entry"], "index.html");
  const std::string reference = (*manifest)["sourceReference"];
  EXPECT_NE(reference.find("excludes:game-shell.html"), std::string::npos);
  EXPECT_NE(reference.find("dotenv:disabled"), std::string::npos);

  std::set<std::string> listed;
  std::string previous;
  for (const auto& file : (*manifest)["files"]) {
    const std::string path = file["path"];
    // The comparison is strict, so a path listed twice fails as well as one out of order. An empty
    // first path fails too, because previous starts empty.
    EXPECT_LT(previous, path) << "sorted by path";
    previous = path;
    listed.insert(path);
    // This loop goes from the manifest to the carried files. The loop over the table further down
    // goes the other way, and together they make the two sets equal.
    auto bytes = assets::lookup(table, "/vistrel/" + path);
    ASSERT_TRUE(bytes) << path;
    EXPECT_EQ(file["sizeBytes"], bytes->size()) << path;
    EXPECT_EQ(file["sha256"], sha256_hex(*bytes)) << path;
  }
  // Every carried viewer file but the manifest and the kept start page.
  for (const auto& entry : table.entries) {
    const std::string key(entry.key);
    if (!key.starts_with("/vistrel/")) continue;
    // Nine is the length of "/vistrel/", which leaves the path as the manifest writes it.
    const std::string path = key.substr(9);
    const bool own = path == "manifest.json" || path == "__zelph_original_index.bin";
    // The check works both ways: a carried viewer file missing from the manifest fails, and so
    // does a manifest that lists itself or the kept page.
    EXPECT_EQ(listed.contains(path), !own) << path;
  }
  EXPECT_TRUE(listed.contains("sw.js"));
  EXPECT_TRUE(listed.contains("social-seat-scrub.js"));
  EXPECT_TRUE(listed.contains("manifest.webmanifest"));
}

TEST(VistrelBundle, TheKeptStartPageFitsTheManifestAndCarriesThePolicy) {
  const auto& table = assets::embedded_assets();
  auto kept = assets::lookup(table, "/vistrel/__zelph_original_index.bin");
  ASSERT_TRUE(kept);
  auto manifest = wf::json::parse(*assets::lookup(table, "/vistrel/manifest.json")).value();
  // Without this flag a manifest with no index.html entry would pass, since the loop would compare
  // nothing.
  bool found = false;
  for (const auto& file : manifest["files"]) {
    if (file["path"] != "index.html") continue;
    found = true;
    // The test above holds the carried index.html to this same entry, so the kept page and that
    // file must have the same digest and size.
    EXPECT_EQ(file["sha256"], sha256_hex(*kept));
    EXPECT_EQ(file["sizeBytes"], kept->size());
  }
  EXPECT_TRUE(found);
  // The adjacent literals join into one string, so the directives must appear in exactly this
  // order and spacing.
  EXPECT_NE(kept->find("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; img-src 'self' "
                       "blob: data:; media-src 'self' blob:; connect-src 'self' blob:; style-src "
                       "'self' 'unsafe-inline'; font-src 'self'; worker-src 'self' blob:"),
            std::string::npos);
  EXPECT_LT(kept->find("assets/viewer.js"), kept->find("social-seat-scrub.js"));
  // The host page and its modules travel too.
  for (const char* key : {"/vistrel-host.html", "/vistrel-host.js", "/vistrel-host.css",
                          "/vistrel-protocol.js", "/vistrel-carriage.js", "/vistrel-file-transfer.js"}) {
    EXPECT_TRUE(assets::lookup(table, key)) << key;
  }
}

}  // namespace
