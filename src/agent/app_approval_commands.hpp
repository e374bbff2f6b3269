#pragma once
// Page-command handlers of connected-app approvals: the four decisions and the gateway's
// address. All are synchronous and answer before they return.

#include "core/page_call.hpp"

namespace wf::agent::handlers {

void control_app_approve(PageCall&& call);
void control_app_deny(PageCall&& call);
void control_app_revoke(PageCall&& call);
void control_app_forget(PageCall&& call);
void control_app_url(PageCall&& call);

}  // namespace wf::agent::handlers
