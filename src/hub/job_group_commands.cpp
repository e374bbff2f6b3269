/*
 * Hands each job group request to run_blocking and answers the page with its result. The two
 * handlers with arguments move groupId into the lambda, so the blocking work owns its id and
 * refers to nothing in args.
 */
#include "hub/job_group_commands.hpp"

#include <string>

#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "hub/job_groups.hpp"

namespace wf::hub::handlers {

void hub_job_groups(PageCall&& call) {
  call.reply.answer(run_blocking("hub_job_groups", [] { return hub::job_groups(); }));
}

void hub_job_group(PageCall&& call, JobGroupArgs&& args) {
  call.reply.answer(run_blocking(
      "hub_job_group", [id = std::move(args.groupId)] { return hub::job_group(id); }));
}

void hub_job_group_cancel(PageCall&& call, JobGroupArgs&& args) {
  call.reply.answer(run_blocking(
      "hub_job_group_cancel", [id = std::move(args.groupId)] { return hub::job_group_cancel(id); }));
}

}  // namespace wf::hub::handlers
