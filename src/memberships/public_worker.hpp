#pragma once
// The Lunderby worker's activation run again. A worker's activation lists every guest membership's
// socket among the daemons ranking above it, so the list has to be renewed whenever a guest
// membership comes or goes.

#include <optional>
#include <string_view>

#include "core/json_text.hpp"

namespace wf::memberships {

// The Lunderby membership's id; its citizenship is always "worker".
inline constexpr std::string_view public_membership_id = "public";

// Nothing when the registry holds no Lunderby membership (an unreadable registry holds none); else
// the activation tool's receipt, or {error, status "refused"} when the activation failed. It never
// fails itself.
std::optional<json::Value> reactivate_public_worker();

}  // namespace wf::memberships
