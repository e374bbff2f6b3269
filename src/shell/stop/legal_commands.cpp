/*
 * Connects the four legal page commands to their blocking work: each handler moves its arguments
 * into a closure, waits in run_blocking and answers the call with the result, success or failure
 * alike.
 */
#include "shell/stop/legal_commands.hpp"

#include <string>
#include <utility>

#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "shell/stop/legal.hpp"

namespace wf::shell::handlers {

void legal_status(PageCall&& call) {
  // The shell:: prefix is needed here and below, because inside this namespace the bare name means
  // the handler itself.
  call.reply.answer(run_blocking("legal_status", [] { return shell::legal_status(); }));
}

void legal_document(PageCall&& call, LegalDocumentArgs&& args) {
  call.reply.answer(run_blocking("legal_document", [key = std::move(args.key)] {
    return shell::legal_document(key);
  }));
}

void legal_accept(PageCall&& call, LegalAcceptArgs&& args) {
  call.reply.answer(
      run_blocking("legal_accept", [version = std::move(args.version), ask = std::move(args.ask)] {
        return shell::legal_accept(version, ask);
      }));
}

void legal_notice_seen(PageCall&& call, LegalNoticeSeenArgs&& args) {
  call.reply.answer(run_blocking(
      "legal_notice_seen", [notice = std::move(args.notice), version = std::move(args.version)] {
        return shell::legal_notice_seen(notice, version);
      }));
}

}  // namespace wf::shell::handlers
