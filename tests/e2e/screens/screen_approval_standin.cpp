// The screen-approval commands of the test program wendlefax-screens-standin: the same seven
// commands the shipped program answers with "unavailable", here decoding their arguments with
// the shipped records and then handing them to the fake agent daemon, one verb each
// ("screen-approval-available", "screen-approval-list", "screen-approval-prepare", ...), so an
// end-to-end test can script what a working native side would answer. The program is the
// shipped one in every other way: these definitions take the place of
// src/grants/screen_approval_commands.cpp when the program is linked, and its page is the
// shipped page.
//
// The daemon's answer {"status": "ok", "answer": <value>} resolves the page's call with the
// value; any other answer rejects it with the text of its "error" (or its code).

#include <string>
#include <string_view>

#include "agent/control_client.hpp"
#include "grants/handlers.hpp"
#include "grants/screen_approval.hpp"

namespace wf::grants::handlers {

namespace {

namespace sa = screen_approval;

void forward(PageCall& call, std::string_view verb) {
  json::Value request = agent::control_request(verb);
  request["screenApproval"] = call.args.value_or(json::Value::object());
  auto answer = agent::control_request_with_timeout(std::move(request), agent::Timeout::secs(5));
  if (!answer) return call.reply.error(std::move(answer.error()));
  const json::Value& body = *answer;
  if (body.is_object() && body.value("status", "") == "ok" && body.contains("answer")) {
    return call.reply.ok(body["answer"]);
  }
  if (body.is_object() && body.contains("error") && body["error"].is_string()) {
    return call.reply.error(body["error"].get<std::string>());
  }
  call.reply.error(body.is_object() ? body.value("code", "refused") : "refused");
}

}  // namespace

void screen_approval_available(PageCall&& call) { forward(call, "screen-approval-available"); }

void screen_approval_list(PageCall&& call) { forward(call, "screen-approval-list"); }

void screen_approval_prepare(PageCall&& call) {
  auto input = arg<sa::PrepareRequest>(call, "input");
  if (!input) return call.reply.error(std::move(input.error()));
  forward(call, "screen-approval-prepare");
}

void screen_approval_prepare_revoke(PageCall&& call) {
  auto input = arg<sa::RevokeInput>(call, "input");
  if (!input) return call.reply.error(std::move(input.error()));
  forward(call, "screen-approval-prepare-revoke");
}

void screen_approval_cancel(PageCall&& call) {
  auto handle = arg<std::string>(call, "handle");
  if (!handle) return call.reply.error(std::move(handle.error()));
  forward(call, "screen-approval-cancel");
}

void screen_approval_confirm(PageCall&& call) {
  auto handle = arg<std::string>(call, "handle");
  if (!handle) return call.reply.error(std::move(handle.error()));
  forward(call, "screen-approval-confirm");
}

void screen_join_offer(PageCall&& call) {
  auto input = arg<sa::OfferRequest>(call, "input");
  if (!input) return call.reply.error(std::move(input.error()));
  forward(call, "screen-join-offer");
}

}  // namespace wf::grants::handlers
