#include "agent/app_approval_commands.hpp"

#include <string>

#include "agent/app_approvals.hpp"
#include "core/page_call.hpp"

namespace wf::agent::handlers {

namespace {

void decide(PageCall&& call, const AppDecision& decision) {
  auto id = arg<std::string>(call, decision.id_key);
  if (!id) return call.reply.error(std::move(id.error()));
  call.reply.answer(app_decide(decision, *id));
}

}  // namespace

void control_app_approve(PageCall&& call) { decide(std::move(call), app_approve); }
void control_app_deny(PageCall&& call) { decide(std::move(call), app_deny); }
void control_app_revoke(PageCall&& call) { decide(std::move(call), app_revoke); }
void control_app_forget(PageCall&& call) { decide(std::move(call), app_forget); }

void control_app_url(PageCall&& call) { call.reply.answer(agent::control_app_url()); }

}  // namespace wf::agent::handlers
