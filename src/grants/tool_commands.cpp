// The tool door's commands: five daemon requests with a 5 s time-out, and the consent record
// of an accepted card.

#include <string>

#include "agent/daemon_link.hpp"
#include "grants/consent_record.hpp"
#include "grants/handlers.hpp"
#include "grants/tool_door.hpp"
#include "hub/hub_requests.hpp"

namespace wf::grants::handlers {

namespace {

// The common way out for the commands that ask the daemon: the object goes under `tools` beside
// the verb, and the outcome, good or bad, becomes the reply.
void ask(PageCall& call, std::string_view verb, json::Value tools) {
  call.reply.answer(
      agent::DaemonLink::live().configured(tools_request(verb, std::move(tools)), tools_timeout));
}

// `key` serves twice, as the name of the page's argument and as the key in the request, so the two
// must be spelled alike. For tools_revoke the page's "grantId" is read, checked as a UUID and sent
// as {"grantId": id}.
void ask_identified(PageCall&& call, const char* key, std::string_view verb) {
  auto id = arg<std::string>(call, key);
  if (!id) return call.reply.error(std::move(id.error()));
  if (auto ok = hub::validate_uuid_public(*id); !ok) return call.reply.error(std::move(ok.error()));
  ask(call, verb, json::Value{{key, *id}});
}

}  // namespace

// Takes no digest, unlike consent and grant, which must name the card's cardSha256.
void tools_card(PageCall&& call) {
  auto args = args_of<ToolCardArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  if (auto ok = check_tool_card(*args); !ok) return call.reply.error(std::move(ok.error()));
  ask(call, "tools-card",
      json::Value{{"callerId", args->callerId},
                  {"callerKind", args->callerKind},
                  {"toolName", args->toolName}});
}

void tool_consent_accept(PageCall&& call) {
  auto args = args_of<ToolGrantArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  // The same checks as in tools_grant, but refused in the consent record's words. A change to
  // check_tool_grant therefore alters what both commands accept.
  if (auto ok = check_tool_grant(*args, consent_bounds_refusal); !ok) {
    return call.reply.error(std::move(ok.error()));
  }
  // Goes to the consent record and not to the daemon; the grant itself needs its own tools_grant
  // call.
  call.reply.answer(append_consent_entry(tool_consent, json::Value{{"callerId", args->callerId},
                                                                   {"callerKind", args->callerKind},
                                                                   {"cardSha256", args->cardSha256},
                                                                   {"toolName", args->toolName}}));
}

void tools_grant(PageCall&& call) {
  auto args = args_of<ToolGrantArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  if (auto ok = check_tool_grant(*args, "the grant's fields are out of bounds"); !ok) {
    return call.reply.error(std::move(ok.error()));
  }
  // `acknowledged` is a constant of this request: ToolGrantArgs has no such field, and the consent
  // entry above does not carry it.
  ask(call, "tools-grant",
      json::Value{{"acknowledged", true},
                  {"callerId", args->callerId},
                  {"callerKind", args->callerKind},
                  {"cardSha256", args->cardSha256},
                  {"toolName", args->toolName}});
}

// Names a grant, while tools_kill below names a single call; both ids must be UUIDs.
void tools_revoke(PageCall&& call) { ask_identified(std::move(call), "grantId", "tools-revoke"); }

void tools_kill(PageCall&& call) { ask_identified(std::move(call), "callId", "tools-kill"); }

void tools_set_label(PageCall&& call) {
  auto label = arg<std::string>(call, "label");
  if (!label) return call.reply.error(std::move(label.error()));
  // The trimmed text is what gets sent, not the page's own. The verb is "tools-label", which
  // differs from the command's name.
  auto trimmed = tool_label(*label);
  if (!trimmed) return call.reply.error(std::move(trimmed.error()));
  ask(call, "tools-label", json::Value{{"label", *trimmed}});
}

}  // namespace wf::grants::handlers
