/*
 * Passes the identifier from the page's arguments to app_decide with the decision that supplies
 * the verb and key, and replies with whatever comes back, errors included.
 */
#include "agent/app_approval_commands.hpp"

#include "agent/app_approvals.hpp"
#include "core/page_call.hpp"

namespace wf::agent::handlers {

void control_app_approve(PageCall&& call, AppRequestArgs&& args) {
  call.reply.answer(app_decide(app_approve, args.requestId));
}
void control_app_deny(PageCall&& call, AppRequestArgs&& args) {
  call.reply.answer(app_decide(app_deny, args.requestId));
}
void control_app_revoke(PageCall&& call, AppTokenArgs&& args) {
  call.reply.answer(app_decide(app_revoke, args.tokenId));
}
void control_app_forget(PageCall&& call, AppTokenArgs&& args) {
  call.reply.answer(app_decide(app_forget, args.tokenId));
}

// Unqualified, the name would find this handler instead of the function in agent.
void control_app_url(PageCall&& call) { call.reply.answer(agent::control_app_url()); }

}  // namespace wf::agent::handlers
