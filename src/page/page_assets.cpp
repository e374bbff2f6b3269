/*
 * Finds embedded page files, decompresses them with Brotli and prepares them for the page scheme.
 * serve maps a request path to an entry through find, unpacks it with contents and, for HTML,
 * attaches a policy extended with the script hashes. lookup is the plain route by exact key.
 */
#include "page/page_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace wf::assets {

// Binary search, so the entries must be sorted by key in ascending order; an unsorted table would
// miss files it holds.
const AssetEntry* find(const AssetTable& table, std::string_view key) {
  auto it = std::ranges::lower_bound(table.entries, key, {}, &AssetEntry::key);
  if (it == table.entries.end() || it->key != key) return nullptr;
  return &*it;
}

Result<std::string> contents(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  // Buffer capacity going in, number of decoded bytes coming out.
  std::size_t size = out.size();
  auto status = BrotliDecoderDecompress(
      entry.compressed.size(), reinterpret_cast<const std::uint8_t*>(entry.compressed.data()),
      &size, reinterpret_cast<std::uint8_t*>(out.data()));
  // An empty file decodes into an empty buffer; anything else must fill exactly the recorded
  // size, or the table was damaged.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) {
    return fail("the carried page file " + std::string(entry.key) + " is damaged");
  }
  return out;
}

// A missing file and a damaged one both give nothing; serve keeps the damage message.
std::optional<std::string> lookup(const AssetTable& table, std::string_view key) {
  const AssetEntry* entry = find(table, key);
  if (entry == nullptr) return std::nullopt;
  auto body = contents(*entry);
  if (!body) return std::nullopt;
  return std::move(*body);
}

std::span<const std::string_view> script_hashes_for(const AssetTable& table,
                                                    std::string_view /*page*/) {
  return table.script_hashes;
}

std::string policy_with_hashes(std::string_view policy, std::span<const std::string_view> hashes) {
  std::string out;
  bool added = false;
  std::size_t start = 0;
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto directive = policy.substr(start, end - start);
    out += directive;
    auto name_at = directive.find_first_not_of(' ');
    // The ten characters of "script-src" must end the directive or be followed by a space, which
    // keeps "script-src-elem" out. Only the first match gets the hashes: "script-src 'self';
    // connect-src 'none'" becomes "script-src 'self' HASH; connect-src 'none'".
    if (!added && name_at != std::string_view::npos &&
        directive.substr(name_at).starts_with("script-src") &&
        (directive.size() == name_at + 10 || directive[name_at + 10] == ' ')) {
      for (auto hash : hashes) {
        out += ' ';
        out += hash;
      }
      added = true;
    }
    if (end == policy.size()) break;
    out += ';';
    start = end + 1;
  }
  return out;
}

Result<ServedAsset> serve(const AssetTable& table, std::string_view path, std::string_view policy) {
  std::string name = path.empty() ? std::string("index.html")
                                  : std::string(path.starts_with('/') ? path.substr(1) : path);
  // Tried in order: "about" tries "/about", "/about.html", "/about/index.html", then the main
  // page, so unknown paths still load the application.
  const std::array<std::string, 4> candidates{"/" + name, "/" + name + ".html",
                                              "/" + name + "/index.html", "/index.html"};
  const AssetEntry* entry = nullptr;
  for (const auto& key : candidates) {
    entry = find(table, key);
    if (entry != nullptr) break;
  }
  if (entry == nullptr) return fail("the page files carry no /index.html");
  auto body = contents(*entry);
  if (!body) return fail(std::move(body.error()));
  ServedAsset served{std::string(entry->key), std::move(*body), std::string(entry->content_type),
                     std::nullopt};
  if (entry->key.ends_with(".html")) {
    served.policy = policy_with_hashes(policy, script_hashes_for(table, entry->key));
  }
  return served;
}

}  // namespace wf::assets
