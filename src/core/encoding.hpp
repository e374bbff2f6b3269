#pragma once
// The hub carries binary content as base64 text inside JSON and names content by SHA-256
// digest text; join codes are URL-safe base64. These four helpers are the only encoders the
// hub client and the daemon commands use. Bytes travel in std::string.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace wf {

// The one refusal of the decoder.
inline constexpr std::string_view not_canonical_base64 = "the output is not canonical base64";

// Standard base64 (A-Z a-z 0-9 + /) with "=" padding; empty input gives empty text.
std::string base64_encode(std::string_view bytes);

// URL-safe base64 ("-" and "_" in place of "+" and "/"), never padded.
std::string base64_encode_url(std::string_view bytes);

// Lenient decoder of the standard alphabet: carriage returns and line feeds are skipped
// wherever they stand, the first "=" ends decoding (nothing after it is looked at), and bits
// left over after the last whole byte are dropped. Any other byte refuses the whole text.
Result<std::string> base64_decode(std::string_view text);

// "sha256:" followed by the 64 lower-case hex digits of the SHA-256 digest of the bytes.
std::string sha256_digest(std::string_view bytes);

}  // namespace wf
