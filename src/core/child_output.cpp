// Reading what a finished child program said: the bounded text of an output stream, and the
// user id as the id program reports it.

#include <charconv>
#include <cstdint>
#include <limits>

#include "core/child_process.hpp"
#include "core/utf8_text.hpp"

namespace wf {
namespace {

// White space as Unicode defines it (the White_Space property), which is what a reader of
// program output trims.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the character of valid UTF-8 text that starts at `at`, giving its length.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  char32_t c = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  }
  return c;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t len = 0;
    if (!is_white_space(decode_at(text, 0, len))) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    if (!is_white_space(decode_at(text, start, len))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// A decimal number in the range of u32 with at most one leading "+"; nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string bounded_output(std::string_view bytes) {
  // Converting a little past the bound is enough to know where to cut.
  std::string text = utf8_lossy_prefix(bytes, bounded_output_limit + 4);
  if (text.size() > bounded_output_limit) text.resize(utf8_cut(text, bounded_output_limit).size());
  return text;
}

std::optional<std::uint32_t> current_uid(const Programs& programs) {
  ChildSpec child_spec;
  child_spec.program = programs.id;
  child_spec.args = {"-u"};
  // A user id is a few bytes; anything near this bound is not an answer worth reading.
  child_spec.capture_limit = 4096;
  auto outcome = run_child(child_spec);
  if (!outcome || !outcome->success() || outcome->out_truncated) return std::nullopt;
  if (!valid_utf8(outcome->out)) return std::nullopt;
  return parse_u32(trim_white_space(outcome->out));
}

std::optional<std::uint32_t> current_uid() { return current_uid(Programs::system()); }

}  // namespace wf
