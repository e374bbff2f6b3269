#pragma once
// Page-command handlers of the disk and host bandwidth probes and the LAN view. All are
// synchronous and answer before they return.

#include "core/page_call.hpp"

namespace wf::agent::handlers {

void control_disk_benchmark(PageCall&& call);
void control_host_bandwidth_benchmark(PageCall&& call);
void control_lan_status(PageCall&& call);

}  // namespace wf::agent::handlers
