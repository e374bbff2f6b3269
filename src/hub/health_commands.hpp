#pragma once
// Page-command handlers of the hub's readiness and the bandwidth probe. Both are bodies of
// tasks on the runtime; their exchange with the hub runs on the blocking pool.

#include <cstdint>

#include "core/page_call.hpp"

namespace wf::hub::handlers {

struct BandwidthProbeArgs {
  std::uint32_t bytes = 0;
  static constexpr auto fields = rec::table<BandwidthProbeArgs>(
      "BandwidthProbeArgs", rec::field("bytes", &BandwidthProbeArgs::bytes));
};

void hub_health(PageCall&& call);
void hub_bandwidth_probe(PageCall&& call, BandwidthProbeArgs&& args);

}  // namespace wf::hub::handlers
