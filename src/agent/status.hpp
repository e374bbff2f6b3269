#pragma once
// The daemon's status, read for the page together with the exact targets the page must send
// back with later changes, and the engine models preview, asked only of a daemon that
// confirms this machine's setup target.
//
// control_status binds the status of this machine's daemon to the setup target and the home
// policy target it snapshotted before asking, and refuses when either changed while the
// status was read; control_status_membership does the same for a membership's daemon and its
// policy target. The page therefore never holds a target that belongs to another node,
// identity file or socket than the status it shows.

#include <string_view>

#include "agent/daemon_link.hpp"
#include "agent/target_sources.hpp"
#include "core/app_services.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::agent {

inline constexpr std::string_view policy_route_changed_text =
    "Policy route changed while reading status";
inline constexpr std::string_view member_pool_unavailable_text = "Policy member pool unavailable";

// The status of this machine's daemon with setupTarget and policyTarget added when the
// targets could be read (the raw answer, unjudged, when neither could). The outcome, value or
// error text, is also handed to the tray (through the services).
Result<json::Value> control_status(const DaemonLink& link = DaemonLink::live(),
                                   const TargetSources& targets = TargetSources::live(),
                                   AppServices& services = no_app_services());

// The status of a membership's daemon with its policyTarget added.
Result<json::Value> control_status_membership(std::string_view id,
                                              const DaemonLink& link = DaemonLink::live());

// The daemon's engine models preview, asked only while the daemon confirms this machine's
// setup target, and answered only when the target did not change meanwhile.
Result<json::Value> control_engine_models_preview(
    const DaemonLink& link = DaemonLink::live(),
    const TargetSources& targets = TargetSources::live());

}  // namespace wf::agent
