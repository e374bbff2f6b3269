#pragma once
// Handlers of the update commands: the daemon's update verbs, passed through unchanged, the
// staged package installation, and the app package install this platform refuses.

#include <string>

#include "core/command.hpp"
#include "core/page_call.hpp"

namespace wf::shell::handlers {

struct AppUpdateInstallArgs {
  std::string path;
  std::string sha256;
  static constexpr auto fields = rec::table<AppUpdateInstallArgs>(
      "AppUpdateInstallArgs", rec::field("path", &AppUpdateInstallArgs::path),
      rec::field("sha256", &AppUpdateInstallArgs::sha256));
};

// Synchronous: one bare daemon verb each, the daemon's answer unchanged.
void control_update_check(PageCall&& call);
void control_update_stage(PageCall&& call);
void control_update_apply(PageCall&& call);
void control_update_restart(PageCall&& call);
void control_update_rollback(PageCall&& call);
void control_package_update_stage(PageCall&& call);
// Synchronous: reads `path` and `sha256`, then always refuses.
void control_app_update_install(PageCall&& call, AppUpdateInstallArgs&& args);
// Asynchronous: the staged package installation on a blocking worker.
void control_package_update_install(PageCall&& call);

}  // namespace wf::shell::handlers
