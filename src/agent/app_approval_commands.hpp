#pragma once
// Page-command handlers of connected-app approvals: the four decisions and the gateway's
// address. All are synchronous and answer before they return.

#include <string>

#include "core/page_call.hpp"

namespace wf::agent::handlers {

// Approving or denying names the request; revoking or forgetting names the token.
struct AppRequestArgs {
  std::string requestId;
  static constexpr auto fields = rec::table<AppRequestArgs>(
      "AppRequestArgs", rec::field("requestId", &AppRequestArgs::requestId));
};

struct AppTokenArgs {
  std::string tokenId;
  static constexpr auto fields =
      rec::table<AppTokenArgs>("AppTokenArgs", rec::field("tokenId", &AppTokenArgs::tokenId));
};

void control_app_approve(PageCall&& call, AppRequestArgs&& args);
void control_app_deny(PageCall&& call, AppRequestArgs&& args);
void control_app_revoke(PageCall&& call, AppTokenArgs&& args);
void control_app_forget(PageCall&& call, AppTokenArgs&& args);
void control_app_url(PageCall&& call);

}  // namespace wf::agent::handlers
