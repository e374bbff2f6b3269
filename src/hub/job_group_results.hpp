#pragma once
// Fetching a job group's verified outputs onto this machine: the group record is read, the
// output of every job that has one is downloaded, checked against the hub's digest and, only
// when it matches, written as "shard-{i}.out" in the group's own folder under
// ~/Downloads/Wendlefax-results. The answer lists what was fetched for the page.
//
// Every name that comes from the hub is checked before it reaches a path: the group id and
// each job id pass the uuid check, a shard index is a non-negative integer. The folders this
// writes are created mode 0700 and never entered through a symbolic link; each output is
// staged under a private name (mode 0600, opened without following a link), synced, and
// renamed over its final name, so a partly written output never carries that name.

#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::hub {

// {directory, groupId, phase, results}, or a refusal text.
Result<json::Value> job_group_results(std::string_view group_id);

}  // namespace wf::hub
