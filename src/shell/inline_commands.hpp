#pragma once
// Handlers of the six synchronous commands the dispatcher answers itself, on the main thread:
// the account link code, two update verbs, the two bandwidth tests and submit_run.

#include "core/command.hpp"

namespace wf::shell::handlers {

void control_account_link_code(PageCall&& call);
void control_app_update_stage(PageCall&& call);
void control_package_update_check(PageCall&& call);
// `peerEndpointId` (text).
void control_lan_bandwidth_test(PageCall&& call);
void control_mesh_bandwidth_test(PageCall&& call);
// `modulePath`, `inputPath`, `outPath` (texts).
void submit_run(PageCall&& call);

}  // namespace wf::shell::handlers
