#pragma once
// The operator's requests about the pool's nodes: the roster, revoking a node, the removal of
// a device that has just joined through the digits shown here (with its preview), and asking
// a node to measure its disk. The hub's answers are data for the page whatever their status.

#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "hub/joined_devices.hpp"

namespace wf::hub {

inline constexpr std::string_view remove_not_offered_text =
    "remove_not_offered: this removes only a device that joined through the digits shown here, "
    "within a minute of this app seeing it join";
inline constexpr std::string_view preview_not_offered_text =
    "remove_not_offered: the preview is available only for a recently joined device";

// {body, httpStatus, hubUrl} of GET v1/operator/nodes, read through its own bound and texts.
Result<json::Value> node_roster();

// {body, httpStatus, nodeId} of POST v1/operator/nodes/{id}/revoke with {}, any status.
Result<json::Value> guest_revoke(std::string_view node_id);

// The revoke of a device the record saw join at most a minute before `now`; only the hub's
// 202 is a removal.
Result<json::Value> node_remove(const JoinedDeviceRecord& joined, std::string_view node_id,
                                JoinedClock::time_point now);

// {body, httpStatus} of the hub's sealed-storage preview of removing such a device.
Result<json::Value> node_removal_preview(const JoinedDeviceRecord& joined,
                                         std::string_view node_id, JoinedClock::time_point now);

// {body, httpStatus, nodeId} of POST v1/operator/nodes/{id}/disk-benchmark-request with {}.
Result<json::Value> node_disk_benchmark_request(std::string_view node_id);

}  // namespace wf::hub
