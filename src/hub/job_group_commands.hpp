#pragma once
// Page-command handlers of the job groups: the list, one group and the cancel. Each is the
// body of a task on the runtime; its request to the hub runs on the blocking pool.

#include <string>

#include "core/page_call.hpp"

namespace wf::hub::handlers {

struct JobGroupArgs {
  std::string groupId;
  static constexpr auto fields =
      rec::table<JobGroupArgs>("JobGroupArgs", rec::field("groupId", &JobGroupArgs::groupId));
};

void hub_job_groups(PageCall&& call);
void hub_job_group(PageCall&& call, JobGroupArgs&& args);
void hub_job_group_cancel(PageCall&& call, JobGroupArgs&& args);

}  // namespace wf::hub::handlers
