#pragma once
// Handlers of the six synchronous commands the dispatcher answers itself, on the main thread:
// the account link code, two update verbs, the two bandwidth tests and submit_run.

#include <string>

#include "core/command.hpp"
#include "core/page_call.hpp"

namespace wf::shell::handlers {

struct BandwidthTestArgs {
  std::string peerEndpointId;
  static constexpr auto fields = rec::table<BandwidthTestArgs>(
      "BandwidthTestArgs", rec::field("peerEndpointId", &BandwidthTestArgs::peerEndpointId));
};

struct SubmitRunArgs {
  std::string modulePath;
  std::string inputPath;
  std::string outPath;
  static constexpr auto fields = rec::table<SubmitRunArgs>(
      "SubmitRunArgs", rec::field("modulePath", &SubmitRunArgs::modulePath),
      rec::field("inputPath", &SubmitRunArgs::inputPath),
      rec::field("outPath", &SubmitRunArgs::outPath));
};

void control_account_link_code(PageCall&& call);
void control_app_update_stage(PageCall&& call);
void control_package_update_check(PageCall&& call);
// `peerEndpointId` (text).
void control_lan_bandwidth_test(PageCall&& call, BandwidthTestArgs&& args);
void control_mesh_bandwidth_test(PageCall&& call, BandwidthTestArgs&& args);
// `modulePath`, `inputPath`, `outPath` (texts).
void submit_run(PageCall&& call, SubmitRunArgs&& args);

}  // namespace wf::shell::handlers
