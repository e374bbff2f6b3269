// The site-key commands: four daemon requests with a 5 s time-out, and the consent record of
// an accepted card.

#include <string>

#include "agent/daemon_link.hpp"
#include "grants/consent_record.hpp"
#include "grants/handlers.hpp"
#include "grants/site_keys.hpp"
#include "grants/tool_door.hpp"
#include "hub/hub_requests.hpp"

namespace wf::grants::handlers {

namespace {

// Wraps the object in a request, sends it and passes the outcome to the reply. With std::nullopt
// the request has no siteKeys key at all. The time-out is the tool door's constant, so changing it
// there changes these commands too.
void ask(PageCall& call, std::string_view verb, std::optional<json::Value> site_keys) {
  call.reply.answer(agent::DaemonLink::live().configured(
      site_keys_request(verb, std::move(site_keys)), tools_timeout));
}

}  // namespace

void site_keys_list(PageCall&& call) { ask(call, "site-keys-list", std::nullopt); }

// Decoding comes first, then the checks that build the object, then the request. Each failure
// replies and returns, so one call gets one reply and the daemon sees checked facts.
void site_keys_card(PageCall&& call) {
  auto facts = args_of<SiteKeyFacts>(call);
  if (!facts) return call.reply.error(std::move(facts.error()));
  auto object = site_key_card_object(*facts);
  if (!object) return call.reply.error(std::move(object.error()));
  ask(call, "site-keys-card", std::move(*object));
}

void site_key_mint(PageCall&& call) {
  auto mint = args_of<SiteKeyMint>(call);
  if (!mint) return call.reply.error(std::move(mint.error()));
  auto object = site_key_mint_object(*mint);
  if (!object) return call.reply.error(std::move(object.error()));
  ask(call, "site-keys-mint", std::move(*object));
}

void site_key_consent_accept(PageCall&& call) {
  auto consent = args_of<SiteKeyConsent>(call);
  if (!consent) return call.reply.error(std::move(consent.error()));
  auto fields = site_key_consent_fields(*consent);
  if (!fields) return call.reply.error(std::move(fields.error()));
  // Accepting the card sends nothing to the daemon: the checked fields go to the consent record,
  // and minting is a separate command.
  call.reply.answer(append_consent_entry(site_key_consent, *fields));
}

void site_key_revoke(PageCall&& call) {
  auto id = arg<std::string>(call, "keyId");
  if (!id) return call.reply.error(std::move(id.error()));
  // A malformed id is answered here, before a request is made.
  if (auto ok = hub::validate_uuid_public(*id); !ok) return call.reply.error(std::move(ok.error()));
  ask(call, "site-keys-revoke", json::Value{{"keyId", *id}});
}

}  // namespace wf::grants::handlers
