#pragma once
// Join codes: one line of text that carries everything a joining device needs to reach the
// pool's hub and enroll once. Only the machine that started the pool can mint one, because
// minting asks the hub for a single-use enrollment invitation with the operator credential.
//
// The invitation token inside a code is a secret: the app keeps no copy of it, never logs it
// and never puts it into an error text. The code lives only in the answer handed back.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::hub {

// The one prefix of every join code: the writer here and every reader of join codes test for
// exactly these 14 characters.
inline constexpr std::string_view join_code_prefix = "zelph-join-v1.";
inline constexpr std::string_view join_code_schema = "zelph.join-code/1";
inline constexpr std::size_t join_code_max_length = 8192;
inline constexpr std::uint32_t join_code_min_lifetime = 60;
inline constexpr std::uint32_t join_code_max_lifetime = 3600;
// How much of the hub home's pki/ca.pem a join code carries at most.
inline constexpr std::size_t join_code_ca_limit = 16384;

inline constexpr std::string_view join_code_note =
    "single use; paste it on the device that joins; never into chat or a log";

// The join code of a serialised document: the prefix and the document's URL-safe base64, or
// "the join code exceeds its maximum encoded length".
Result<std::string> encode_join_code(std::string_view document);

// Asks the hub for an invitation that lives `lifetime_seconds` and answers the mint answer
// {expiresAt, hubUrl, joinCode, lifetimeSeconds, note, poolId}, or the first failure's text.
// Blocking: it reads files and waits on the hub. Writes nothing and keeps nothing.
Result<json::Value> join_code_new(std::uint32_t lifetime_seconds);

}  // namespace wf::hub
