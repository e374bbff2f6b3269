/*
 * Extends a list of page files, in place, with a manifest of everything under one key prefix and a
 * second copy of its start page. The copy is taken and the list sorted before the manifest is
 * built. Both new files are appended only afterwards, and a second sort puts them in their places,
 * so the caller gets the list back ordered by key.
 */
#include "vistrel_bundle.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace wf::assets {

namespace {

constexpr std::string_view prefix = "/vistrel/";
constexpr std::string_view original_index = "/vistrel/__zelph_original_index.bin";
constexpr std::string_view manifest = "/vistrel/manifest.json";

std::string sha256_hex(std::string_view bytes) {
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

}  // namespace

Status add_vistrel_bundle(std::vector<PackFile>& files, const std::string& revision) {
  const auto index = std::ranges::find(files, std::string("/vistrel/index.html"), &PackFile::key);
  // Without a start page there is nothing to describe: the list stays as it came and the call
  // succeeds.
  if (index == files.end()) return {};
  for (const PackFile& file : files) {
    if (file.key == original_index || file.key == manifest) {
      return fail("the page files already hold " + file.key + ", which the build makes");
    }
  }
  // The kept start page: the index as built, byte for byte.
  PackFile kept{std::string(original_index), index->contents};

  // The index iterator must not be used past the sort below, which may move another file into its
  // place.
  nlohmann::ordered_json listed = nlohmann::ordered_json::array();
  std::string inputs;
  // The files come ordered by key, so the entries are ordered by path.
  std::ranges::sort(files, {}, &PackFile::key);
  for (const PackFile& file : files) {
    if (!file.key.starts_with(prefix)) continue;
    const std::string path = file.key.substr(prefix.size());
    const std::string digest = sha256_hex(file.contents);
    listed.push_back({{"path", path}, {"sizeBytes", file.contents.size()}, {"sha256", digest}});
    // Path and digest go on lines of their own, so a renamed, added or changed file alters the
    // digest taken of this text.
    inputs += path + "\n" + digest + "\n";
  }
  nlohmann::ordered_json document;
  document["schemaVersion"] = "zelph.vistrel-bundle/1";
  document["sourceReference"] = "git:" + revision + "; observed-input-sha256:" + sha256_hex(inputs) +
                                "; profile:tray; excludes:game-shell.html; dotenv:disabled";
  document["entry"] = "index.html";
  document["files"] = std::move(listed);
  // Appended after the listing loop, so the manifest lists neither itself nor the kept copy.
  files.push_back(std::move(kept));
  files.push_back(PackFile{std::string(manifest), document.dump(2) + "\n"});
  std::ranges::sort(files, {}, &PackFile::key);
  return {};
}

}  // namespace wf::assets
