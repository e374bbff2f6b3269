// The screen-approval commands: each decodes its argument and answers that screen approval
// is unavailable on this device; none reads a file or talks to anybody.

#include <string>

#include "grants/handlers.hpp"
#include "grants/screen_approval.hpp"

namespace wf::grants::handlers {

namespace sa = screen_approval;

// Reads no argument, so it has no error path, and answers a bare false instead of a kind-and-code
// record.
void screen_approval_available(PageCall&& call) { call.reply.ok(false); }

void screen_approval_list(PageCall&& call) { call.reply.ok(sa::unavailable_answer()); }

// The argument is decoded although the answer is fixed, so a malformed one still gets the
// decoder's error and a well-formed one gets the record.
void screen_approval_prepare(PageCall&& call) {
  auto input = arg<sa::PrepareRequest>(call, "input");
  if (!input) return call.reply.error(std::move(input.error()));
  call.reply.ok(sa::unavailable_answer());
}

void screen_approval_prepare_revoke(PageCall&& call) {
  auto input = arg<sa::RevokeInput>(call, "input");
  if (!input) return call.reply.error(std::move(input.error()));
  call.reply.ok(sa::unavailable_answer());
}

void screen_approval_cancel(PageCall&& call) {
  auto handle = arg<std::string>(call, "handle");
  if (!handle) return call.reply.error(std::move(handle.error()));
  // Unlike its neighbours, cancel gives its refusal as an error, even for a well-formed handle.
  call.reply.error("unavailable");
}

void screen_approval_confirm(PageCall&& call) {
  auto handle = arg<std::string>(call, "handle");
  if (!handle) return call.reply.error(std::move(handle.error()));
  // The refusal travels as a successful reply; the page must read `kind` to see it.
  call.reply.ok(sa::confirm_refusal());
}

void screen_join_offer(PageCall&& call) {
  auto input = arg<sa::OfferRequest>(call, "input");
  if (!input) return call.reply.error(std::move(input.error()));
  // show, read and withdraw all get this same answer.
  call.reply.ok(sa::unavailable_answer());
}

}  // namespace wf::grants::handlers
