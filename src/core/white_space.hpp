#pragma once
// Trimming text the way the daemon's own tools do: every Unicode White_Space character counts,
// not only the ASCII blanks, so a fingerprint pasted with a no-break space around it reads the
// same as one typed by hand.

#include <string_view>

namespace wf {

// The text without white space at either end. Bytes that are not valid UTF-8 are never
// white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace wf
