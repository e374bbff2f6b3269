#include "shell/inline_commands.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "agent/control_client.hpp"
#include "core/page_call.hpp"
#include "core/programs.hpp"
#include "core/task_runtime.hpp"
#include "shell/inline_asks.hpp"
#include "shell/node_run.hpp"
#include "shell/opener.hpp"

namespace wf::shell::handlers {

// Waits on the daemon and then up to a second on the desktop's opener: a task.
void control_account_link_code(PageCall&& call) {
  call.reply.answer(run_blocking("control_account_link_code", [] {
    return account_link_code(desktop_opener(Programs::system()));
  }));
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

// The run is a child program with no time limit: a task.
void submit_run(PageCall&& call, SubmitRunArgs&& args) {
  call.reply.answer(run_blocking("submit_run", [a = std::move(args)] {
    return shell::submit_run(a.modulePath, a.inputPath, a.outPath);
  }));
}

}  // namespace wf::shell::handlers
