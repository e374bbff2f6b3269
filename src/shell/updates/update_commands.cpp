#include "shell/updates/update_commands.hpp"

#include <string>
#include <string_view>

#include "agent/control_client.hpp"
#include "core/page_call.hpp"
#include "core/programs.hpp"
#include "core/task_runtime.hpp"
#include "shell/updates/staged_package.hpp"

namespace wf::shell::handlers {

namespace {

// The daemon decides what each update step does and whether it refuses; its answer, a refusal
// included, goes back to the page unchanged, and so does a failure to reach it.
void update_verb(PageCall& call, std::string_view verb) {
  call.reply.answer(agent::control_update_verb(verb));
}

}  // namespace

void control_update_check(PageCall&& call) { update_verb(call, "update-check"); }
void control_update_stage(PageCall&& call) { update_verb(call, "update-stage"); }
void control_update_apply(PageCall&& call) { update_verb(call, "update-apply"); }
void control_update_restart(PageCall&& call) { update_verb(call, "update-restart"); }
void control_update_rollback(PageCall&& call) { update_verb(call, "update-rollback"); }
void control_package_update_stage(PageCall&& call) { update_verb(call, "package-update-stage"); }

void control_app_update_install(PageCall&& call, AppUpdateInstallArgs&& /*args*/) {
  // On this platform updates come as packages through control_package_update_install; an app
  // package is never opened, and nothing is asked of the daemon.
  call.reply.error("app_update_install_unsupported_platform");
}

void control_package_update_install(PageCall&& call) {
  call.reply.answer(run_blocking("package_update_install",
                                 [] { return package_update_install(Programs::system()); }));
}

}  // namespace wf::shell::handlers
