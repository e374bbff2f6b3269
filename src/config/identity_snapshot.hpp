#pragma once
// What this machine is, read from what exists on disk and without asking the daemon: the
// answer of the page's app_identity command.

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::config {

inline constexpr std::size_t identity_pointer_limit = 1024;

// The trust tier's rule in words, for programs that read the snapshot.
extern const std::string_view trust_basis;

// The snapshot; fails only when the setup target changed while it was being read.
Result<json::Value> identity_snapshot();

}  // namespace wf::config
