#pragma once
// The identifier check shared by the thin daemon commands (fileId, nodeId, requestId,
// tokenId): exactly 36 bytes, each a hexadecimal digit of either case or "-". Where the
// hyphens stand is deliberately not checked; the daemon parses the identifier itself, and
// this check only keeps text that cannot be an identifier from ever being sent.

#include <string_view>

#include "core/result.hpp"

namespace wf::agent {

inline constexpr std::string_view identifier_refusal = "the identifier is not a uuid";

bool is_identifier(std::string_view text);

// Nothing when the text passes; "the identifier is not a uuid" otherwise.
Status check_identifier(std::string_view text);

}  // namespace wf::agent
