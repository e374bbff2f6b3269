#pragma once
// Page-command handlers of the disk and host bandwidth probes and the LAN view. Each answers
// once before it returns; the probes answer on the main thread, the LAN view (read on a timer)
// runs as a task.

#include <optional>

#include "config/policy_target.hpp"
#include "core/page_call.hpp"

namespace wf::agent::handlers {

// The target is optional: absent, null, or a payload that is not an object (bytes included)
// all mean the plain probe. A target that is there must read as a policy target.
struct DiskBenchmarkArgs {
  std::optional<policy_target::Target> target;
  static constexpr bool bytes_give_nothing = true;
  static constexpr auto fields = rec::table<DiskBenchmarkArgs>(
      "DiskBenchmarkArgs", rec::field("target", &DiskBenchmarkArgs::target));
};

void control_disk_benchmark(PageCall&& call, DiskBenchmarkArgs&& args);
void control_host_bandwidth_benchmark(PageCall&& call);
void control_lan_status(PageCall&& call);

}  // namespace wf::agent::handlers
