#pragma once
// The page commands of the owner's guest panels: invitations, the guests list, admitting and
// revoking a guest, and the guest-serving settings. Each is the body of a task on the runtime;
// its exchange with the hub runs on the blocking pool.

#include <cstdint>
#include <optional>
#include <string>

#include "config/memberships_registry.hpp"
#include "core/command.hpp"
#include "core/page_call.hpp"
#include "core/record.hpp"

namespace wf::hub {

struct GuestInvitationArgs {
  std::uint32_t expiresInSeconds = 0;
  memberships::GuestTiersView tiers;
  std::optional<std::string> label;
  static constexpr auto fields = rec::table<GuestInvitationArgs>(
      "GuestInvitationArgs",
      rec::field("expiresInSeconds", &GuestInvitationArgs::expiresInSeconds),
      rec::field("tiers", &GuestInvitationArgs::tiers),
      rec::field("label", &GuestInvitationArgs::label));
};

struct GuestNodeArgs {
  std::string nodeId;
  static constexpr auto fields =
      rec::table<GuestNodeArgs>("GuestNodeArgs", rec::field("nodeId", &GuestNodeArgs::nodeId));
};

struct GuestServingArgs {
  std::string servingSet;
  std::uint8_t requestCeilingPercent = 0;
  static constexpr auto fields = rec::table<GuestServingArgs>(
      "GuestServingArgs", rec::field("servingSet", &GuestServingArgs::servingSet),
      rec::field("requestCeilingPercent", &GuestServingArgs::requestCeilingPercent));
};

CommandTable guest_commands();

}  // namespace wf::hub
