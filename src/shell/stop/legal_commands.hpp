#pragma once
// Handlers of the four legal page commands. Each is asynchronous: it decodes its arguments,
// then runs its work (one run of the agent's legal verb, and for a document one file read) on
// a blocking worker and waits for it.

#include <string>

#include "core/command.hpp"
#include "core/page_call.hpp"

namespace wf::shell::handlers {

struct LegalDocumentArgs {
  std::string key;
  static constexpr auto fields = rec::table<LegalDocumentArgs>(
      "LegalDocumentArgs", rec::field("key", &LegalDocumentArgs::key));
};

struct LegalAcceptArgs {
  std::string version;
  std::string ask;
  static constexpr auto fields = rec::table<LegalAcceptArgs>(
      "LegalAcceptArgs", rec::field("version", &LegalAcceptArgs::version),
      rec::field("ask", &LegalAcceptArgs::ask));
};

struct LegalNoticeSeenArgs {
  std::string notice;
  std::string version;
  static constexpr auto fields = rec::table<LegalNoticeSeenArgs>(
      "LegalNoticeSeenArgs", rec::field("notice", &LegalNoticeSeenArgs::notice),
      rec::field("version", &LegalNoticeSeenArgs::version));
};

// No arguments; the agent's legal status after its tag check.
void legal_status(PageCall&& call);
// `key` (text): {key, text} of one bundled document.
void legal_document(PageCall&& call, LegalDocumentArgs&& args);
// `version` and `ask` (texts): the agent's answer to recording the acceptance.
void legal_accept(PageCall&& call, LegalAcceptArgs&& args);
// `notice` and `version` (texts): the agent's answer to recording that a notice was shown.
void legal_notice_seen(PageCall&& call, LegalNoticeSeenArgs&& args);

}  // namespace wf::shell::handlers
