#pragma once
// Page-command handlers of the operator views: the node roster and the acts on one node, the
// sealed files and keyring requests, the credits and the daily usage. Each is the body of a
// task on the runtime; its exchange with the hub runs on the blocking pool.

#include "core/page_call.hpp"

namespace wf::hub::handlers {

void hub_node_roster(PageCall&& call);
void hub_node_remove(PageCall&& call);
void hub_node_removal_preview(PageCall&& call);
void hub_node_disk_benchmark_request(PageCall&& call);
void hub_sealed_files(PageCall&& call);
void hub_keyring_requests(PageCall&& call);
void hub_credits(PageCall&& call);
void hub_daily_usage(PageCall&& call);

}  // namespace wf::hub::handlers
