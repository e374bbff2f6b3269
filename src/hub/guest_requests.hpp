#pragma once
// The owner's requests about guests of the pool started here: minting a single-use guest
// enrollment invitation, listing the guests, admitting one, and reading or setting who may
// serve guests' prompts. Every request goes to the hub with the operator credential; apart
// from the invitation, whose receipt is judged here, the hub's status and body are data for
// the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/memberships_registry.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::hub {

inline constexpr std::string_view guest_invitation_note =
    "single use; shown once; paste it on the friend's machine; never into chat or a log";

struct GuestInvitationRequest {
  std::uint32_t expires_in_seconds = 0;
  memberships::GuestTiersView tiers;
  std::optional<std::string> label;
};

// The receipt {citizenship, expiresAt, guestProfile, hubUrl, joinCode, lifetimeSeconds, note,
// poolId}, or the first refusal in the order the checks run.
Result<json::Value> guest_invitation_new(const GuestInvitationRequest& request);

// {body, httpStatus, hubUrl} of the pool's guests and of its guest-serving settings.
Result<json::Value> guests_list();
Result<json::Value> guest_serving_read();

// {body, httpStatus, nodeId} of POST v1/operator/nodes/{id}/admit with {}.
Result<json::Value> guest_admit(std::string_view node_id);

// {body, httpStatus} of PUT .../guest-serving with {requestCeilingPercent, servingSet}.
Result<json::Value> guest_serving_post(std::string_view serving_set,
                                       std::uint8_t request_ceiling_percent);

}  // namespace wf::hub
