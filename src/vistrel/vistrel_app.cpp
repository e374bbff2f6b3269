#include "vistrel/vistrel_app.hpp"

#include <set>
#include <string>

namespace wf::vistrel {

namespace {

std::string_view without_leading_slashes(std::string_view key) {
  while (key.starts_with('/')) key.remove_prefix(1);
  return key;
}

}  // namespace

Result<json::Value> open(const assets::AssetTable& assets) {
  std::set<std::string_view, std::less<>> keys;
  for (const assets::AssetEntry& entry : assets.entries) {
    keys.insert(without_leading_slashes(entry.key));
  }
  // The bundle is read where it is carried, so that a damaged entry shows up the same way it
  // would when the window can open; what the reads give does not change the answer.
  for (std::string_view wanted : {manifest_key, original_index_key}) {
    if (!keys.contains(wanted)) continue;
    for (const assets::AssetEntry& entry : assets.entries) {
      if (without_leading_slashes(entry.key) == wanted) {
        [[maybe_unused]] auto bytes = assets::contents(entry);
        break;
      }
    }
  }
  return fail(std::string(bundle_unavailable));
}

}  // namespace wf::vistrel
