#pragma once
// The operator's job groups: the recent list, one group with its jobs, and the cancel of a
// group. Each is one authenticated request whose status and JSON body go to the caller as the
// pass-through answer {body, httpStatus}; a status outside 2xx is data, not a failure. The
// list also serves the background notification readings, which look at the same answer.

#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::hub {

// GET v1/operator/job-groups?limit=50, bounded at 4 MiB.
Result<json::Value> job_groups();

// GET v1/operator/job-groups/{groupId}, bounded at 4 MiB. The id must pass the uuid check
// before anything is sent.
Result<json::Value> job_group(std::string_view group_id);

// POST v1/operator/job-groups/{groupId}/cancel with the body {}, also for a group that has
// already ended: the hub decides what a cancel stops.
Result<json::Value> job_group_cancel(std::string_view group_id);

}  // namespace wf::hub
