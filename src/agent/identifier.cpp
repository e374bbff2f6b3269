/*
 * Accepts text by length and alphabet alone, so 36 hyphens pass while 32 hexadecimal digits
 * without hyphens are refused for their length.
 */
#include "agent/identifier.hpp"

#include <algorithm>
#include <string>

namespace wf::agent {

bool is_identifier(std::string_view text) {
  if (text.size() != 36) return false;
  return std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
}

Status check_identifier(std::string_view text) {
  if (!is_identifier(text)) return fail(std::string(identifier_refusal));
  return {};
}

}  // namespace wf::agent
