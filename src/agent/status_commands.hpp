#pragma once
// Page-command handlers of the daemon's status, readiness, account, diagnostics, hardware,
// advertising, consume-pool and doors reads. Each decodes its arguments, calls the logic in
// status or plain_asks, and answers once before it returns; the agent table says which run as
// tasks (the long waits and the reads the page makes on a timer).

#include <string>

#include "core/page_call.hpp"

namespace wf::agent::handlers {

struct MembershipStatusArgs {
  std::string id;
  static constexpr auto fields = rec::table<MembershipStatusArgs>(
      "MembershipStatusArgs", rec::field("id", &MembershipStatusArgs::id));
};

struct DiagnosticsSendArgs {
  std::string sha256;
  static constexpr auto fields = rec::table<DiagnosticsSendArgs>(
      "DiagnosticsSendArgs", rec::field("sha256", &DiagnosticsSendArgs::sha256));
};

void control_status(PageCall&& call);
void control_status_membership(PageCall&& call, MembershipStatusArgs&& args);
void control_engine_models_preview(PageCall&& call);

void readiness_read(PageCall&& call);
void control_account_status(PageCall&& call);
void control_account_recovery_code(PageCall&& call);
void control_diagnostics_show(PageCall&& call);
void control_diagnostics_send(PageCall&& call, DiagnosticsSendArgs&& args);
void control_diagnostics_discard(PageCall&& call);
void control_hardware_scan(PageCall&& call);
void control_advertise(PageCall&& call);
void control_consume_pool(PageCall&& call);
void agents_doors(PageCall&& call);

}  // namespace wf::agent::handlers
