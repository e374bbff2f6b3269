#include "shell/stop/legal_commands.hpp"

#include <string>
#include <utility>

#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "shell/stop/legal.hpp"

namespace wf::shell::handlers {

void legal_status(PageCall&& call) {
  call.reply.answer(run_blocking("legal_status", [] { return shell::legal_status(); }));
}

void legal_document(PageCall&& call) {
  auto key = arg<std::string>(call, "key");
  if (!key) return call.reply.error(std::move(key.error()));
  call.reply.answer(run_blocking("legal_document",
                                 [key = std::move(*key)] { return shell::legal_document(key); }));
}

void legal_accept(PageCall&& call) {
  auto version = arg<std::string>(call, "version");
  if (!version) return call.reply.error(std::move(version.error()));
  auto ask = arg<std::string>(call, "ask");
  if (!ask) return call.reply.error(std::move(ask.error()));
  call.reply.answer(
      run_blocking("legal_accept", [version = std::move(*version), ask = std::move(*ask)] {
        return shell::legal_accept(version, ask);
      }));
}

void legal_notice_seen(PageCall&& call) {
  auto notice = arg<std::string>(call, "notice");
  if (!notice) return call.reply.error(std::move(notice.error()));
  auto version = arg<std::string>(call, "version");
  if (!version) return call.reply.error(std::move(version.error()));
  call.reply.answer(run_blocking("legal_notice_seen",
                                 [notice = std::move(*notice), version = std::move(*version)] {
                                   return shell::legal_notice_seen(notice, version);
                                 }));
}

}  // namespace wf::shell::handlers
