/*
 * Turns an answer of the gateway into either its parsed envelope or a refusal whose code the page
 * can show. decode_gateway narrows step by step: a JSON object, the expected schema, a known
 * status word, and for a refusal a code found in pass_list. Its refusals carry a code alone; a
 * sentence comes only from callers that hand one to make, which trims it. The only shared data is
 * the constant list.
 */
#include "vistrel/public_refusal.hpp"

#include <array>

namespace wf::vistrel {

namespace {

// The gateway codes the page meets unchanged: the app connection's, the Vistrel media's and
// destination's, and the Vistrel handoff's.
constexpr auto pass_list = std::to_array<std::string_view>({
    "app_name_invalid", "app_connect_busy", "app_poll_refused", "app_gateway_busy",
    "app_token_invalid", "app_scopes_invalid", "app_token_required", "app_state_unavailable",
    "app_registry_unwritable", "app_connections_disabled", "app_connect_rate_limited",
    "vistrel_media_stale", "vistrel_media_unavailable", "vistrel_media_token_invalid",
    "vistrel_media_policy_changed", "vistrel_media_format_invalid",
    "vistrel_media_invalid_request", "vistrel_media_capacity_exceeded",
    "vistrel_media_source_unavailable", "vistrel_media_destination_unavailable",
    "vistrel_destination_invalid", "vistrel_destination_unavailable", "vistrel_handoff_busy",
    "vistrel_handoff_stale", "vistrel_handoff_expired", "vistrel_handoff_wrong_app",
    "vistrel_handoff_id_invalid", "vistrel_handoff_unavailable", "vistrel_handoff_policy_stale",
    "vistrel_handoff_file_invalid", "vistrel_handoff_mime_invalid",
    "vistrel_handoff_body_invalid", "vistrel_handoff_note_invalid",
    "vistrel_handoff_chunk_invalid", "vistrel_handoff_lease_invalid",
    "vistrel_handoff_offset_invalid", "vistrel_handoff_ticket_invalid",
    "vistrel_handoff_invalid_request", "vistrel_handoff_digest_mismatch",
    "vistrel_handoff_origin_mismatch", "vistrel_handoff_ticket_replayed",
    "vistrel_handoff_note_queue_full", "vistrel_handoff_permission_revoked",
    "vistrel_handoff_storage_unavailable", "vistrel_handoff_randomness_unavailable",
    "vistrel_handoff_acknowledgement_required",
});
// Adding or removing a code stops the build until this count follows; so does a forgotten comma,
// which would join two neighbouring literals into one entry.
static_assert(pass_list.size() == 46);

// The first `chars` characters of UTF-8 text; a character of several bytes counts once.
std::string first_chars(std::string_view text, std::size_t chars) {
  std::size_t seen = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The limit is tested only where a character begins, so the last kept one is never cut. With
    // chars = 2, "aéb" (four bytes) passes both bytes of "é" and stops at "b", giving three bytes.
    if ((lead & 0xC0) != 0x80) {
      if (seen == chars) break;
      ++seen;
    }
    ++i;
  }
  return std::string(text.substr(0, i));
}

}  // namespace

PublicRefusal PublicRefusal::make(std::string_view code, std::optional<std::string_view> message) {
  PublicRefusal refusal{std::string(code), std::nullopt};
  // An empty message is still a message: to_page then writes an empty cause, while an absent one
  // writes none.
  if (message) refusal.message = first_chars(*message, refusal_message_chars);
  return refusal;
}

json::Value PublicRefusal::to_page() const {
  json::Value page{{"code", code}};
  if (message) page["cause"] = *message;
  return page;
}

bool passed_through(std::string_view code) {
  for (std::string_view listed : pass_list) {
    if (listed == code) return true;
  }
  return false;
}

Refusable<json::Value> decode_gateway(std::uint16_t status, std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return refuse("app_gateway_response_invalid");
  auto schema = parsed->find("schemaVersion");
  if (schema == parsed->end() || !schema->is_string() ||
      schema->get_ref<const std::string&>() != gateway_schema) {
    return refuse("app_gateway_response_invalid");
  }
  auto said = parsed->find("status");
  if (said == parsed->end() || !said->is_string()) return refuse("app_gateway_response_invalid");
  const std::string& word = said->get_ref<const std::string&>();
  // Tested before the HTTP status, so a refusal sent under 403 or even 200 keeps its code. A code
  // that is missing, not a string or unlisted folds into the general one.
  if (word == "refused") {
    auto code = parsed->find("code");
    if (code != parsed->end() && code->is_string() &&
        passed_through(code->get_ref<const std::string&>())) {
      return refuse(code->get_ref<const std::string&>());
    }
    return refuse("app_gateway_refused");
  }
  // An "ok" under 500 falls through to the invalid answer, as does any other status word.
  if (word == "ok" && status >= 200 && status <= 299) return std::move(*parsed);
  return refuse("app_gateway_response_invalid");
}

}  // namespace wf::vistrel
