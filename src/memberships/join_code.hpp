#pragma once
// What the guest join reads of a join code: the fixed prefix, then base64url text of a JSON
// document whose `poolId` names the pool. The membership id of a guest membership is derived
// from that pool id, so two codes for the same pool name the same membership.
//
// A join code is a secret: it admits this machine to a pool. Nothing here logs it, and the words
// of a refusal never carry it.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "hub/join_code.hpp"

namespace wf::memberships {

// The reader holds a code to the prefix and the length the hub's writer makes.
using hub::join_code_max_length;
using hub::join_code_prefix;

inline constexpr std::string_view code_not_pasted =
    "paste the join code exactly as the host's screen showed it";
inline constexpr std::string_view code_names_no_pool = "the join code names no pool";
inline constexpr std::string_view code_names_no_membership =
    "the join code's pool could not name a membership";

// The bytes of base64url text: "=" ends the text, any character outside the alphabet fails,
// leftover bits are dropped and no padding is needed.
std::optional<std::string> base64url_bytes(std::string_view text);

// The pool id a (trimmed) join code names, or the refusal of the guest join.
Result<std::string> join_code_pool(std::string_view trimmed_code);

// "guest-" and the first eight hexadecimal digits of the pool id, lower-cased, dashes skipped.
Result<std::string> guest_membership_id(std::string_view pool_id);

// The text with every occurrence of the secret as a whole word replaced by "[join code]", so a
// child that echoes what it was given cannot put the secret into an error text. An occurrence that
// is part of a longer word (a letter or digit running on from either end) is another word and
// stays: a one-letter code leaves "closed" alone. An empty secret changes nothing.
std::string without_secret(std::string text, std::string_view secret,
                           std::string_view stand_in = "[join code]");

}  // namespace wf::memberships
