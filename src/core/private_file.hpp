#pragma once
// Private JSON documents: pretty text plus one newline, staged beside the target (the
// extension replaced by "next"), created mode 0600 without following a symbolic link,
// synced, and renamed over the target. Writers of the same target within this process are
// serialised.

#include <filesystem>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf {

Status write_private_json(const std::filesystem::path& target, const json::Value& value);
Status write_private_json(const std::filesystem::path& target, const json::Ordered& value);

// The staging path of a target: its extension replaced by "next" (x.json -> x.next; a name
// without extension gets ".next").
std::filesystem::path staging_path(const std::filesystem::path& target);

}  // namespace wf
