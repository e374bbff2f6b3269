#pragma once
// Page-command handlers of the hub's readiness and the bandwidth probe. Both are bodies of
// tasks on the runtime; their exchange with the hub runs on the blocking pool.

#include "core/page_call.hpp"

namespace wf::hub::handlers {

void hub_health(PageCall&& call);
void hub_bandwidth_probe(PageCall&& call);

}  // namespace wf::hub::handlers
