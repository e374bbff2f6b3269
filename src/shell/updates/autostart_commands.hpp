#pragma once
// Handler of the start-at-login command.

#include "core/command.hpp"
#include "core/page_call.hpp"
#include "shell/updates/autostart.hpp"

namespace wf::shell::handlers {


// Asynchronous: `enabled`, `lanEnabled`, `expectedTarget`; runs the activation or
// deactivation tool inside a pool ceremony and answers {enabled, lanEnabled, receipt}.
void app_autostart_set(PageCall&& call, AutostartArgs&& args);

}  // namespace wf::shell::handlers
