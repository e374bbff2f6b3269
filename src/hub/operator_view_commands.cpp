/*
 * Each handler hands its hub exchange to run_blocking under the command's own name and gives what
 * comes back to the call's reply. The three handlers that act on one node share with_node_id,
 * which moves the id into the closure; the others need no node id.
 */
#include "hub/operator_view_commands.hpp"

#include <string>

#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "hub/credit_views.hpp"
#include "hub/node_requests.hpp"
#include "hub/sealed_views.hpp"

namespace wf::hub::handlers {
namespace {

// The closure owns the moved id and a copy of act, so it refers to nothing in args or the caller's
// frame. args.nodeId must not be read after this call.
template <class F>
void with_node_id(PageCall& call, NodeIdArgs& args, const char* code, F act) {
  call.reply.answer(run_blocking(code, [act, id = std::move(args.nodeId)] { return act(id); }));
}

}  // namespace

void hub_node_roster(PageCall&& call) {
  call.reply.answer(run_blocking("hub_node_roster", [] { return node_roster(); }));
}

void hub_node_remove(PageCall&& call, NodeIdArgs&& args) {
  // The joined nodes and the clock are read inside the closure, so they show the moment the work
  // runs, not the moment the command arrived.
  with_node_id(call, args, "hub_node_remove", [](const std::string& id) {
    return node_remove(nearby_joined(), id, JoinedClock::now());
  });
}

void hub_node_removal_preview(PageCall&& call, NodeIdArgs&& args) {
  with_node_id(call, args, "hub_node_removal_preview", [](const std::string& id) {
    return node_removal_preview(nearby_joined(), id, JoinedClock::now());
  });
}

void hub_node_disk_benchmark_request(PageCall&& call, NodeIdArgs&& args) {
  with_node_id(call, args, "hub_node_disk_benchmark_request",
               [](const std::string& id) { return node_disk_benchmark_request(id); });
}

void hub_sealed_files(PageCall&& call) {
  call.reply.answer(run_blocking("hub_sealed_files", [] { return sealed_files(); }));
}

void hub_keyring_requests(PageCall&& call) {
  call.reply.answer(run_blocking("hub_keyring_requests", [] { return keyring_requests(); }));
}

void hub_credits(PageCall&& call) {
  call.reply.answer(run_blocking("hub_credits", [] { return credits(); }));
}

void hub_daily_usage(PageCall&& call, DailyUsageArgs&& args) {
  call.reply.answer(
      run_blocking("hub_daily_usage", [a = std::move(args)] { return daily_usage(a); }));
}

}  // namespace wf::hub::handlers
