/*
 * Runs the hub readiness check and the bandwidth probe as blocking work and answers the page call
 * with the result.
 */
#include "hub/health_commands.hpp"

#include <cstdint>

#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "hub/hub_probes.hpp"

namespace wf::hub::handlers {

void hub_health(PageCall&& call) {
  // The `hub::` is needed: the bare name would find this handler instead.
  call.reply.answer(run_blocking("hub_health", [] { return hub::hub_health(); }));
}

void hub_bandwidth_probe(PageCall&& call, BandwidthProbeArgs&& args) {
  call.reply.answer(run_blocking("hub_bandwidth_probe",
                                 [n = args.bytes] { return hub::hub_bandwidth_probe(n); }));
}

}  // namespace wf::hub::handlers
