#pragma once
// Handlers of the four legal page commands. Each is asynchronous: it decodes its arguments,
// then runs its work (one run of the agent's legal verb, and for a document one file read) on
// a blocking worker and waits for it.

#include "core/command.hpp"

namespace wf::shell::handlers {

// No arguments; the agent's legal status after its tag check.
void legal_status(PageCall&& call);
// `key` (text): {key, text} of one bundled document.
void legal_document(PageCall&& call);
// `version` and `ask` (texts): the agent's answer to recording the acceptance.
void legal_accept(PageCall&& call);
// `notice` and `version` (texts): the agent's answer to recording that a notice was shown.
void legal_notice_seen(PageCall&& call);

}  // namespace wf::shell::handlers
