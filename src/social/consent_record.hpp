#pragma once
// Consent records of the social area: the Telegram bridge's and teaching's. Each is a private
// JSON document in the personal support directory that grows by one entry per acceptance,
// keeping the newest entries up to its kind's cap. The application only ever appends to it;
// the record is its own evidence of what the person accepted.

#include <cstddef>
#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::social {

struct ConsentKind {
  std::string_view file;
  std::string_view schema;
  std::string_view word;
  std::size_t cap;
};

inline constexpr ConsentKind telegram_consent{"telegram-consent.json", "zelph.telegram-consent/1",
                                              "telegram-consent", 64};
inline constexpr ConsentKind teach_consent{"teach-consent.json", "zelph.teach-consent/1",
                                           "teach-consent", 256};

inline constexpr std::string_view consent_bounds_refusal =
    "the consent record's fields are out of bounds";

// Appends {accepted: now, ...fields} to the kind's record and answers
// {entries, entry, path, recorded: true}. Every failure before the write leaves the record
// exactly as it was.
Result<json::Value> append_consent_entry(const ConsentKind& kind, json::Value fields);

}  // namespace wf::social
