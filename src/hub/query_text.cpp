/*
 * Encodes one value for a query string byte by byte, so a multi-byte character becomes several
 * escapes.
 */
#include "hub/query_text.hpp"

namespace wf::hub {

std::string form_urlencoded(std::string_view value) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // Where char is signed, 0xC3 would be negative and index outside hex; as 195 it splits into 12
    // and 3, giving "%C3".
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' ||
                      byte == '.' || byte == '_';
    if (kept) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0f];
    }
  }
  return out;
}

}  // namespace wf::hub
