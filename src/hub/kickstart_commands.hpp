#pragma once
// Page-command handler of the hub kickstart: the body of a task on the runtime, whose service
// work runs on the blocking pool under the application's KickstartInFlight flag.

#include "core/page_call.hpp"

namespace wf::hub::handlers {

void hub_kickstart(PageCall&& call);

}  // namespace wf::hub::handlers
