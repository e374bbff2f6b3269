#pragma once
// The embedded asset table: every file a page of the application can load, carried inside
// the program and compressed with Brotli. Nothing is read from disk or fetched from a server
// to show a page. The table itself is generated at build time from ui/ (asset_packer); this
// header holds its shape and the lookups the page scheme serves with. Nothing here touches
// GTK or WebKit.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace wf::assets {

struct AssetEntry {
  std::string_view key;           // "/index.html"
  std::string_view compressed;    // Brotli; identical contents share their bytes
  std::size_t size = 0;           // uncompressed
  std::string_view content_type;  // see content_type_for (page_asset_pack.hpp)
};

struct AssetTable {
  std::span<const AssetEntry> entries;              // ordered by key, byte by byte
  std::span<const std::string_view> script_hashes;  // "'sha256-…'", one per carried script
};

// The table packed from ui/ when the program was built.
const AssetTable& embedded_assets();
// The bridge script installed in every page at document start (page_bridge.js).
std::string_view page_bridge_script();

// The entry with exactly this key, or nullptr.
const AssetEntry* find(const AssetTable& table, std::string_view key);

// The entry's uncompressed contents, decompressed anew on every call. Fails only for a
// damaged table.
Result<std::string> contents(const AssetEntry& entry);

// The uncompressed contents under a key, or nothing when no entry has the key (or the entry
// is damaged).
std::optional<std::string> lookup(const AssetTable& table, std::string_view key);

// The hash sources a page's policy admits: every carried script's. The carried pages have no
// inline script (the packer refuses one), so no page adds sources of its own.
std::span<const std::string_view> script_hashes_for(const AssetTable& table, std::string_view page);

// The policy with the hash sources appended to its script-src directive; a policy without
// that directive is returned unchanged.
std::string policy_with_hashes(std::string_view policy, std::span<const std::string_view> hashes);

struct ServedAsset {
  std::string key;  // the entry that answered
  std::string body;
  std::string content_type;
  // The Content-Security-Policy header value; set for HTML pages only.
  std::optional<std::string> policy;
};

// What the page scheme answers for a request path: the name is the path without its leading
// "/" ("index.html" for an empty path); the first entry found among "/name", "/name.html",
// "/name/index.html" and "/index.html" answers, so every path that names no carried file
// answers the main page. An HTML answer carries the policy with the script hashes.
Result<ServedAsset> serve(const AssetTable& table, std::string_view path, std::string_view policy);

}  // namespace wf::assets
