#pragma once
// Joining a friend's pool as a guest: the code's pool names the membership, the agent's `join`
// enrols a second identity of this machine in that pool inside the membership's own root, the
// registry records it, the activation tool brings its daemon up, and the Lunderby worker is
// renewed so that it gives way to the new guest.

#include <optional>
#include <string>

#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::memberships {

struct GuestJoinArgs {
  std::string code;
  std::optional<std::string> label;

  static constexpr auto fields = rec::table<GuestJoinArgs>(
      "GuestJoinArgs", rec::field("code", &GuestJoinArgs::code),
      rec::field("label", &GuestJoinArgs::label));
};

inline constexpr std::string_view default_guest_label = "A friend's pool";
inline constexpr std::string_view pending_admission = "pending-administrator-admission";

// The answer {activated, admission, caPinned, citizenship, deviceWord, guestProfile, hubOrigin,
// label, membershipId, nodeId, publicWorkerReactivated, socketPath, status "joined"} or the
// words of the first step that failed. The code never appears in those words.
Result<json::Value> guest_pool_join(const GuestJoinArgs& args);

}  // namespace wf::memberships
