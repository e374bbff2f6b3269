#pragma once
// Consent records: one private JSON document per kind of consent in the personal support
// directory, growing by one entry per acceptance and keeping the newest entries up to the
// kind's cap. The application only ever appends; it never reads a record for anything else.
// Every kind goes through this one procedure: the tool door's and the site keys' here, the
// Telegram bridge's and teaching's from the social area.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::grants {

struct ConsentKind {
  std::string_view file;
  std::string_view tag;
  std::string_view word;  // the subject of the failure texts
  std::size_t cap;
};

inline constexpr ConsentKind tool_consent{"tool-consent.json", "zelph.tool-consent/1",
                                          "tool-consent", 64};
inline constexpr ConsentKind site_key_consent{"site-key-consent.json",
                                              "zelph.site-key-consent/1", "site-key-consent", 64};
inline constexpr ConsentKind telegram_consent{"telegram-consent.json",
                                              "zelph.telegram-consent/1", "telegram-consent", 64};
inline constexpr ConsentKind teach_consent{"teach-consent.json", "zelph.teach-consent/1",
                                           "teach-consent", 256};

// The refusal of a consent whose fields are out of bounds, before any record is touched.
inline constexpr std::string_view consent_bounds_refusal =
    "the consent record's fields are out of bounds";

// The largest record read back; a record beyond it is refused, never parsed.
inline constexpr std::size_t consent_record_max_bytes = 4 * 1024 * 1024;

// Appends {accepted: now, ...fields} to the kind's record and answers {entries, entry, path,
// recorded: true}. `fields` is an object of the entry's fields after `accepted`, already
// checked by the caller. `directory` replaces the personal support directory (tests).
Result<json::Value> append_consent_entry(const ConsentKind& kind, const json::Value& fields,
                                         std::optional<std::filesystem::path> directory =
                                             std::nullopt);

}  // namespace wf::grants
