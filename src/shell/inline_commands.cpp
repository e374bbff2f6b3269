#include "shell/inline_commands.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "agent/control_client.hpp"
#include "core/page_call.hpp"
#include "core/programs.hpp"
#include "shell/inline_asks.hpp"
#include "shell/node_run.hpp"
#include "shell/opener.hpp"

namespace wf::shell::handlers {

namespace {

void bandwidth(PageCall& call, std::string_view verb) {
  auto peer = arg<std::string>(call, "peerEndpointId");
  if (!peer) return call.reply.error(std::move(peer.error()));
  call.reply.answer(bandwidth_test(verb, *peer));
}

}  // namespace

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

void control_lan_bandwidth_test(PageCall&& call) { bandwidth(call, "lan-bandwidth-test"); }
void control_mesh_bandwidth_test(PageCall&& call) { bandwidth(call, "mesh-bandwidth-test"); }

void submit_run(PageCall&& call) {
  auto module_path = arg<std::string>(call, "modulePath");
  if (!module_path) return call.reply.error(std::move(module_path.error()));
  auto input_path = arg<std::string>(call, "inputPath");
  if (!input_path) return call.reply.error(std::move(input_path.error()));
  auto out_path = arg<std::string>(call, "outPath");
  if (!out_path) return call.reply.error(std::move(out_path.error()));
  call.reply.answer(shell::submit_run(*module_path, *input_path, *out_path));
}

}  // namespace wf::shell::handlers
