// Reading what a finished child program said: the bounded text of an output stream, and the
// user id as the id program reports it.

#include <charconv>
#include <cstdint>
#include <limits>

#include "core/child_process.hpp"
#include "core/utf8_text.hpp"
#include "core/white_space.hpp"

namespace wf {
namespace {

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
