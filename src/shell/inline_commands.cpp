#include "shell/inline_commands.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "agent/control_client.hpp"
#include "core/programs.hpp"
#include "shell/inline_asks.hpp"
#include "shell/node_run.hpp"
#include "shell/opener.hpp"

namespace wf::shell::handlers {

void control_account_link_code(PageCall&& call) {
  call.reply.answer(account_link_code(desktop_opener(Programs::system())));
}

// The daemon's answer, a refusal included, or the failure to reach it, unchanged.
void control_app_update_stage(PageCall&& call) {
  call.reply.answer(agent::control_update_verb("app-update-stage"));
}

void control_package_update_check(PageCall&& call) {
  call.reply.answer(agent::control_update_verb("package-update-check"));
}

void control_lan_bandwidth_test(PageCall&& call, BandwidthTestArgs&& args) {
  call.reply.answer(bandwidth_test("lan-bandwidth-test", args.peerEndpointId));
}
void control_mesh_bandwidth_test(PageCall&& call, BandwidthTestArgs&& args) {
  call.reply.answer(bandwidth_test("mesh-bandwidth-test", args.peerEndpointId));
}

void submit_run(PageCall&& call, SubmitRunArgs&& args) {
  call.reply.answer(shell::submit_run(args.modulePath, args.inputPath, args.outPath));
}

}  // namespace wf::shell::handlers
