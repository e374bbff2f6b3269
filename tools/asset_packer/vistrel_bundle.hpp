#pragma once
// The Vistrel viewer's bundle manifest ("zelph.vistrel-bundle/1"), made while the page files
// are packed: every carried file under /vistrel/ with its size and SHA-256, and a kept copy of
// the start page as built (/vistrel/__zelph_original_index.bin) that the manifest's index.html
// entry fits.

#include <string>
#include <vector>

#include "asset_packer/page_asset_pack.hpp"

namespace wf::assets {

// Adds /vistrel/manifest.json and /vistrel/__zelph_original_index.bin to the files when they
// carry /vistrel/index.html; `revision` names the source. Fails when either key is already
// taken.
Status add_vistrel_bundle(std::vector<PackFile>& files, const std::string& revision);

}  // namespace wf::assets
