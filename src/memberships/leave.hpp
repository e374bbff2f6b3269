#pragma once
// Leaving a membership other than the home one: its daemon is asked to shut down, the deactivation
// tool takes it down, the agent's `leave` tells the pool's hub, the registry forgets it and its
// state root is deleted. The guest leave then renews the Lunderby worker's activation, whose list
// of higher daemons no longer names the guest.
//
// The leaves wait for their turn among the membership ceremonies (membership_ceremonies) and hold
// it for the whole ceremony; the tool and agent runs have no time limit. What only reads the
// registry is checked before the turn too, so that a leave that cannot go on is refused at once.

#include <string_view>

#include "agent/daemon_link.hpp"
#include "config/memberships_registry.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "memberships/membership_tool.hpp"

namespace wf::memberships {

// How long the leave waits for the membership's daemon to answer "shutdown".
inline constexpr agent::Timeout leave_shutdown_timeout = agent::Timeout::secs(5);

// The environment of the agent's `leave`: the membership environment of the entry's state root,
// then its hub URL and, when it has one, its CA path.
EnvList leave_environment(const MembershipEntry& entry);

// Ends one membership: {daemonStopped, deactivated, left, membershipId, rootRemoved, status
// "left"}, or the words of the step that failed. A daemon that does not answer and a root that
// cannot be deleted are reported in the answer, not as errors. The root is deleted only where the
// registry's own layout puts a membership's root; a state root recorded anywhere else is left alone
// and reported as not removed.
Result<json::Value> leave_membership(std::string_view id,
                                     const agent::DaemonLink& link = agent::DaemonLink::live());

// The guest leave: a guest membership only, then the Lunderby worker renewed
// (`publicWorkerReactivated`, null without a Lunderby membership).
Result<json::Value> guest_pool_leave(std::string_view id,
                                     const agent::DaemonLink& link = agent::DaemonLink::live());

// The Lunderby leave: the membership "public", whatever its citizenship.
Result<json::Value> public_pool_leave(const agent::DaemonLink& link = agent::DaemonLink::live());

}  // namespace wf::memberships
