#pragma once
// Reading the nearby host for the page: its state and, for a minute after it delivered the
// pool's invitation (and for a minute after each device found), the devices of its pool that
// the hub admitted since its digits were drawn. Each such device enters the joined-device
// record the first time it is seen, and is listed for the 60 seconds in which it may be
// removed again.

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "hub/joined_devices.hpp"
#include "memberships/nearby_host.hpp"

namespace wf::memberships {

// The list of nodes of a roster answer ({hubUrl, httpStatus, body}), or the words of why
// there is none.
Result<json::Value> nearby_roster_nodes(const json::Value& roster_answer);

// The `id` of every node that is an object with a text `id`.
std::set<std::string> roster_node_ids(const json::Value& nodes);

// The answer of nearby_host_state at `now` (read afresh for each look at the clock).
// Blocking: it may read the hub's roster.
Result<json::Value> nearby_host_reading(NearbyHostSlot& slot, hub::JoinedDeviceRecord& joined,
                                        const NearbyNow& now);

}  // namespace wf::memberships
