/*
 * Words the refusals that record decoding answers when JSON does not fit. describe_found names the
 * value that was found, sending strings through quoted_debug and floats through float_text, and
 * invalid_type sets that beside what was wanted. unknown_field and unknown_variant share the list
 * of accepted names built by names_expected. No state is kept between calls.
 */
#include "core/record.hpp"

#include <cmath>
#include <cstdio>

namespace wf::rec {

std::string quoted_debug(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so bytes from 0x80 up (UTF-8 sequences) do not turn negative, pass the < 0x20 test
  // and get escaped; they are copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\"";
  return out;
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[512];
  // Shortest digits that read back as the same double, never with an exponent; even the roughly
  // 330 characters of the tiniest values fit the buffer.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string text(buf, res.ptr);
  // Keeps a whole float distinct from an integer: 3.0 arrives as "3" and leaves as "3.0".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string describe_found(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    // Read as unsigned, since values above the int64 maximum would come out negative through the
    // signed case.
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Value::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case Value::value_t::string: return "string " + quoted_debug(v.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "unexpected value";
  }
}

std::string invalid_type(const Value& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string names_expected(const std::string_view* names, std::size_t count) {
  if (count == 0) return "there are no fields";
  if (count == 1) return "expected `" + std::string(names[0]) + "`";
  if (count == 2) return "expected `" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += "`";
    out += names[i];
    out += "`";
  }
  return out;
}

std::string unknown_field(std::string_view key, const std::string_view* names, std::size_t count) {
  return "unknown field `" + std::string(key) + "`, " + names_expected(names, count);
}

std::string unknown_variant(std::string_view word, const std::string_view* names, std::size_t count) {
  // Answered here because names_expected would speak of fields for an empty list.
  if (count == 0) return "unknown variant `" + std::string(word) + "`, there are no variants";
  return "unknown variant `" + std::string(word) + "`, " + names_expected(names, count);
}

}  // namespace wf::rec
