#pragma once
// Site keys: the key facts of a key to be minted, their checks, and the requests the site-key
// commands send. The daemon mints, lists and revokes the keys; nothing is held here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::grants {

// 1 to 8 origins of 8 to 255 bytes each, none holding a white-space character.
bool site_key_origins_shape_valid(const std::vector<std::string>& origins);

// The label trimmed, when it then holds 1 to 60 characters.
std::optional<std::string> site_key_label(std::string_view label);

struct SiteKeyFacts {
  std::string label;
  std::vector<std::string> allowedOrigins;
  std::string botId;
  std::uint32_t perMinute = 0;
  std::uint64_t perDay = 0;
  std::uint32_t maxAnswerTokens = 0;
  static constexpr auto fields = rec::table<SiteKeyFacts>(
      "SiteKeyFacts", rec::field("label", &SiteKeyFacts::label),
      rec::field("allowedOrigins", &SiteKeyFacts::allowedOrigins),
      rec::field("botId", &SiteKeyFacts::botId),
      rec::field("perMinute", &SiteKeyFacts::perMinute),
      rec::field("perDay", &SiteKeyFacts::perDay),
      rec::field("maxAnswerTokens", &SiteKeyFacts::maxAnswerTokens));
};

struct SiteKeyMint {
  std::string label;
  std::vector<std::string> allowedOrigins;
  std::string botId;
  std::uint32_t perMinute = 0;
  std::uint64_t perDay = 0;
  std::uint32_t maxAnswerTokens = 0;
  std::string cardSha256;
  static constexpr auto fields = rec::table<SiteKeyMint>(
      "SiteKeyMint", rec::field("label", &SiteKeyMint::label),
      rec::field("allowedOrigins", &SiteKeyMint::allowedOrigins),
      rec::field("botId", &SiteKeyMint::botId), rec::field("perMinute", &SiteKeyMint::perMinute),
      rec::field("perDay", &SiteKeyMint::perDay),
      rec::field("maxAnswerTokens", &SiteKeyMint::maxAnswerTokens),
      rec::field("cardSha256", &SiteKeyMint::cardSha256));
};

struct SiteKeyConsent {
  std::string label;
  std::string botId;
  std::uint32_t origins = 0;
  std::string cardSha256;
  static constexpr auto fields = rec::table<SiteKeyConsent>(
      "SiteKeyConsent", rec::field("label", &SiteKeyConsent::label),
      rec::field("botId", &SiteKeyConsent::botId),
      rec::field("origins", &SiteKeyConsent::origins),
      rec::field("cardSha256", &SiteKeyConsent::cardSha256));
};

// The siteKeys object of a card request (checked): the label trimmed, the rest as given.
Result<json::Value> site_key_card_object(const SiteKeyFacts& facts);
// The siteKeys object of a mint request (checked), with acknowledged true.
Result<json::Value> site_key_mint_object(const SiteKeyMint& mint);
// The consent entry's fields (checked): botId, cardSha256, the trimmed label, origins.
Result<json::Value> site_key_consent_fields(const SiteKeyConsent& consent);

// {schemaVersion, siteKeys: object, verb}; without an object, {schemaVersion, verb}.
json::Value site_keys_request(std::string_view verb, std::optional<json::Value> object);

}  // namespace wf::grants
