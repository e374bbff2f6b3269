#pragma once
// UTF-8 checks shared by the readers of environment variables, child output and paths.

#include <cstddef>
#include <string>
#include <string_view>

namespace wf {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD. As common decoders
// do, each maximal prefix of a valid sequence that breaks off becomes one replacement
// character, and a byte that cannot begin any sequence becomes one on its own.
std::string utf8_lossy(std::string_view bytes);

// The same conversion, stopped once the text holds more than `enough` bytes; callers that
// only keep a bounded prefix need not convert the whole input.
std::string utf8_lossy_prefix(std::string_view bytes, std::size_t enough);

// The longest prefix of valid UTF-8 text that is at most max_bytes long and does not split a
// character.
std::string_view utf8_cut(std::string_view text, std::size_t max_bytes);

}  // namespace wf
