#pragma once
// Opening the Vistrel window. This build carries Vistrel's pages but defines no Vistrel
// window, so opening always refuses with the bare code "vistrel_bundle_unavailable", which the
// page words "This build does not include Vistrel yet." The page's command (vistrel_open) and
// the tray's Vistrel item share this operation; it touches only the read-only asset table, so
// both may run it at once from any thread.

#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "page/page_assets.hpp"

namespace wf::vistrel {

inline constexpr std::string_view bundle_unavailable = "vistrel_bundle_unavailable";

// The two viewer bundle files looked at, as asset keys without their leading "/".
inline constexpr std::string_view manifest_key = "vistrel/manifest.json";
inline constexpr std::string_view original_index_key = "vistrel/__zelph_original_index.bin";

// Reads the bundle's manifest and original index page when the assets carry them (a key
// counts with every leading "/" removed), then refuses. The reads change nothing: every path
// ends in bundle_unavailable.
Result<json::Value> open(const assets::AssetTable& assets);

}  // namespace wf::vistrel
