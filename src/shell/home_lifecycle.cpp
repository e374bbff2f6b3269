/*
 * Answers both steps of the Home lifecycle without changing anything: prepare picks a reason by
 * exact action name, and run checks the plan on a blocking worker and ends in a refusal.
 */
#include "shell/home_lifecycle.hpp"

#include "core/white_space.hpp"
#include "core/task_runtime.hpp"
#include "core/pool_ceremony.hpp"

namespace wf::home_leave {

json::Value prepare(std::string_view action) {
  std::string_view reason = action_unsupported;
  if (action == "leave") reason = leave_unsupported;
  if (action == "forget") reason = forget_unsupported;
  return json::Value{{"reason", reason}, {"status", "unsupported"}};
}

Result<json::Value> run(const RunArgs& args) {
  // Kept in a local so that the ceremony lasts until the blocking task has answered.
  auto ceremony = PoolCeremony::begin();
  if (!ceremony) return fail(ceremony.error());
  auto checked = run_blocking("home_lifecycle_run", [&]() -> Result<json::Value> {
    if (!args.confirmed) return fail("Confirm the exact Home device and pool before leaving");
    const Worker& worker = args.plan.worker;
    if (worker.pid == 0 || wf::trim_white_space(worker.started).empty()) {
      return fail("Original Home worker ownership is unavailable");
    }
    return fail("Home worker stop is unsupported on this platform");
  });
  // The prefix contains the task name given to run_blocking above, so the two must change
  // together. The lambda's own refusals do not start with it and pass unchanged.
  if (!checked && checked.error().starts_with("home_lifecycle_run_failed: ")) {
    return fail("The Home leave worker did not finish; prepare again to inspect its saved receipt");
  }
  return checked;
}

}  // namespace wf::home_leave
