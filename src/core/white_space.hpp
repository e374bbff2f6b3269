#pragma once
// Unicode white space: the characters with the White_Space property, and trimming them the
// way the daemon's own tools do, not only the ASCII blanks, so a fingerprint pasted with a
// no-break space around it reads the same as one typed by hand.

#include <string_view>

namespace wf {

// Whether the character has Unicode's White_Space property.
bool is_white_space(char32_t c);

// The text without white space at either end. Bytes that are not valid UTF-8 are never
// white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace wf
