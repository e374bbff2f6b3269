/*
 * Tests and counts text byte by byte without using the locale; neither function checks that its
 * text is valid UTF-8.
 */
#include "social/text_checks.hpp"

#include <algorithm>

namespace wf::social {

std::size_t scalar_count(std::string_view text) {
  // Continuation bytes have the form 10xxxxxx and are skipped: "é" is C3 A9, where C3 counts and
  // A9 does not, giving 1.
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

bool is_hex_of_length(std::string_view text, std::size_t length) {
  return text.size() == length && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace wf::social
