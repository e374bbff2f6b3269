#pragma once
// Page-command handlers of the operator views: the node roster and the acts on one node, the
// sealed files and keyring requests, the credits and the daily usage. Each is the body of a
// task on the runtime; its exchange with the hub runs on the blocking pool.

#include <string>

#include "core/page_call.hpp"
#include "hub/credit_views.hpp"

namespace wf::hub::handlers {

// The commands that take one node id: a missing id, or one that is not text, is refused as an
// invalid argument before anything else runs.
struct NodeIdArgs {
  std::string nodeId;
  static constexpr auto fields =
      rec::table<NodeIdArgs>("NodeIdArgs", rec::field("nodeId", &NodeIdArgs::nodeId));
};

void hub_node_roster(PageCall&& call);
void hub_node_remove(PageCall&& call, NodeIdArgs&& args);
void hub_node_removal_preview(PageCall&& call, NodeIdArgs&& args);
void hub_node_disk_benchmark_request(PageCall&& call, NodeIdArgs&& args);
void hub_sealed_files(PageCall&& call);
void hub_keyring_requests(PageCall&& call);
void hub_credits(PageCall&& call);
void hub_daily_usage(PageCall&& call, DailyUsageArgs&& args);

}  // namespace wf::hub::handlers
