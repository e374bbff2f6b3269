/*
 * Checks the facts of a site key and turns them into the JSON that the daemon requests and the
 * consent record carry. The three object builders work alike: they trim and check the label, check
 * the other bounds, then the bot's UUID, and build the object last, so a failure yields a text and
 * no partial object. The card and mint objects are then wrapped by site_keys_request. No state is
 * kept between calls.
 */
#include "grants/site_keys.hpp"

#include "agent/control_client.hpp"
#include "grants/consent_record.hpp"
#include "grants/crews_text.hpp"
#include "grants/tool_door.hpp"
#include "hub/hub_requests.hpp"

namespace wf::grants {

namespace {

// Any white-space character of Unicode's White_Space set, anywhere in the text.
bool holds_white_space(std::string_view text) {
  // Steps through whole UTF-8 characters: `next` passes over continuation bytes (10xxxxxx), so a
  // no-break space, bytes C2 A0, is tested as one piece and not as two meaningless bytes.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next = i + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    const std::string_view one = text.substr(i, next - i);
    // `one` holds at least one byte, so an empty result means that the trim removed it as white
    // space.
    if (trim_white_space(one).empty()) return true;
    i = next;
  }
  return false;
}

}  // namespace

bool site_key_origins_shape_valid(const std::vector<std::string>& origins) {
  if (origins.empty() || origins.size() > 8) return false;
  for (const auto& origin : origins) {
    if (origin.size() < 8 || origin.size() > 255 || holds_white_space(origin)) return false;
  }
  return true;
}

std::optional<std::string> site_key_label(std::string_view label) {
  // Trimming comes before counting, so a label of spaces counts 0 and is refused, and outer spaces
  // do not use up the 60.
  const std::string_view trimmed = trim_white_space(label);
  const std::size_t count = scalar_count(trimmed);
  if (count < 1 || count > 60) return std::nullopt;
  return std::string(trimmed);
}

Result<json::Value> site_key_card_object(const SiteKeyFacts& f) {
  auto label = site_key_label(f.label);
  if (!label || !site_key_origins_shape_valid(f.allowedOrigins)) {
    return fail("a label is 1 through 60 characters and one to eight origins are named");
  }
  if (auto ok = hub::validate_uuid_public(f.botId); !ok) return fail(std::move(ok.error()));
  return json::Value{{"allowedOrigins", f.allowedOrigins}, {"botId", f.botId},
                     {"label", *label},                    {"maxAnswerTokens", f.maxAnswerTokens},
                     {"perDay", f.perDay},                 {"perMinute", f.perMinute}};
}

Result<json::Value> site_key_mint_object(const SiteKeyMint& m) {
  auto label = site_key_label(m.label);
  if (!label || !site_key_origins_shape_valid(m.allowedOrigins) ||
      !card_sha256_valid(m.cardSha256)) {
    return fail("the mint's fields are out of bounds");
  }
  if (auto ok = hub::validate_uuid_public(m.botId); !ok) return fail(std::move(ok.error()));
  // `acknowledged` is set here and is not a field of SiteKeyMint, so the page does not supply it.
  return json::Value{{"acknowledged", true},
                     {"allowedOrigins", m.allowedOrigins},
                     {"botId", m.botId},
                     {"cardSha256", m.cardSha256},
                     {"label", *label},
                     {"maxAnswerTokens", m.maxAnswerTokens},
                     {"perDay", m.perDay},
                     {"perMinute", m.perMinute}};
}

Result<json::Value> site_key_consent_fields(const SiteKeyConsent& c) {
  auto label = site_key_label(c.label);
  // Here `origins` is a number, not the list; its range of 1 to 8 matches the list sizes that
  // site_key_origins_shape_valid accepts.
  if (!label || c.origins < 1 || c.origins > 8 || !card_sha256_valid(c.cardSha256)) {
    return fail(std::string(consent_bounds_refusal));
  }
  if (auto ok = hub::validate_uuid_public(c.botId); !ok) return fail(std::move(ok.error()));
  return json::Value{
      {"botId", c.botId}, {"cardSha256", c.cardSha256}, {"label", *label}, {"origins", c.origins}};
}

json::Value site_keys_request(std::string_view verb, std::optional<json::Value> object) {
  json::Value request{{"schemaVersion", agent::control_schema}, {"verb", verb}};
  // Added only when there is an object, so a list request lacks the key instead of carrying a
  // null.
  if (object) request["siteKeys"] = std::move(*object);
  return request;
}

}  // namespace wf::grants
