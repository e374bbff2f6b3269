#pragma once
// Small shape checks of the social commands' arguments.

#include <cstddef>
#include <string_view>

namespace wf::social {

// The number of Unicode scalar values in UTF-8 text (bytes that begin a character).
std::size_t scalar_count(std::string_view text);

// Exactly `length` ASCII hexadecimal digits of either case.
bool is_hex_of_length(std::string_view text, std::size_t length);

}  // namespace wf::social
