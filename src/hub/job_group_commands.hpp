#pragma once
// Page-command handlers of the job groups: the list, one group and the cancel. Each is the
// body of a task on the runtime; its request to the hub runs on the blocking pool.

#include "core/page_call.hpp"

namespace wf::hub::handlers {

void hub_job_groups(PageCall&& call);
void hub_job_group(PageCall&& call);
void hub_job_group_cancel(PageCall&& call);

}  // namespace wf::hub::handlers
