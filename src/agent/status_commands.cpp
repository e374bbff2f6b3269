#include "agent/status_commands.hpp"

#include <string>
#include <utility>

#include "agent/plain_asks.hpp"
#include "agent/status.hpp"
#include "core/page_call.hpp"
#include "core/task_runtime.hpp"

namespace wf::agent::handlers {

// The page reads this machine's status, each membership's and the readiness on timers: tasks,
// so that a daemon that accepts and never answers holds a worker, not the window.
void control_status(PageCall&& call) {
  call.reply.answer(
      agent::control_status(DaemonLink::live(), TargetSources::live(), *call.services));
}

void control_status_membership(PageCall&& call, MembershipStatusArgs&& args) {
  call.reply.answer(agent::control_status_membership(args.id));
}

// Waits up to 5 s for the status and then up to 25 s for the preview: a task.
void control_engine_models_preview(PageCall&& call) {
  call.reply.answer(run_blocking("control_engine_models_preview",
                                 [] { return agent::control_engine_models_preview(); }));
}

void readiness_read(PageCall&& call) { call.reply.answer(ask_plain(readiness_verb)); }

void control_account_status(PageCall&& call) {
  call.reply.answer(ask_plain(account_status_verb));
}

void control_account_recovery_code(PageCall&& call) {
  call.reply.answer(ask_plain(account_recovery_code_verb));
}

void control_diagnostics_show(PageCall&& call) {
  call.reply.answer(ask_plain(diagnostics_show_verb));
}

// The daemon uploads the report before it answers (up to 20 s): a task.
void control_diagnostics_send(PageCall&& call, DiagnosticsSendArgs&& args) {
  call.reply.answer(run_blocking("control_diagnostics_send", [sha256 = std::move(args.sha256)] {
    return agent::diagnostics_send(sha256);
  }));
}

void control_diagnostics_discard(PageCall&& call) {
  call.reply.answer(agent::diagnostics_discard());
}

// The daemon looks around before it answers (up to 30 s): a task.
void control_hardware_scan(PageCall&& call) {
  call.reply.answer(run_blocking("control_hardware_scan", [] { return ask_plain(hardware_scan_verb); }));
}

void control_advertise(PageCall&& call) { call.reply.answer(ask_plain(advertise_verb)); }

// As the hardware scan, up to 30 s: a task.
void control_consume_pool(PageCall&& call) {
  call.reply.answer(run_blocking("control_consume_pool", [] { return ask_plain(consume_pool_verb); }));
}

void agents_doors(PageCall&& call) { call.reply.answer(ask_plain(agents_list_verb)); }

}  // namespace wf::agent::handlers
