/*
 * Replies to the page with the disk probe's result, or with that of a bare verb sent through
 * ask_plain.
 */
#include "agent/benchmark_commands.hpp"

#include <optional>

#include "agent/benchmarks.hpp"
#include "agent/plain_asks.hpp"
#include "config/policy_target.hpp"
#include "core/page_call.hpp"

namespace wf::agent::handlers {

// The agent:: prefix is needed, since the bare name means this handler.
void control_disk_benchmark(PageCall&& call, DiskBenchmarkArgs&& args) {
  call.reply.answer(agent::control_disk_benchmark(args.target));
}

void control_host_bandwidth_benchmark(PageCall&& call) {
  call.reply.answer(ask_plain(host_bandwidth_benchmark_verb));
}

void control_lan_status(PageCall&& call) { call.reply.answer(ask_plain(lan_status_verb)); }

}  // namespace wf::agent::handlers
