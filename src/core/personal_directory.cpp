#include "core/personal_directory.hpp"

#include <cstdlib>
#include <string_view>

namespace wf {
namespace {

// Well-formed UTF-8: this library stands apart from the application's core and so carries
// its own small check.
bool valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 < 0x80) {
      ++i;
      continue;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 == 0xE0) {
      need = 2;
      lo = 0xA0;
    } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
      need = 2;
    } else if (b0 == 0xED) {
      need = 2;
      hi = 0x9F;
    } else if (b0 == 0xF0) {
      need = 3;
      lo = 0x90;
    } else if (b0 >= 0xF1 && b0 <= 0xF3) {
      need = 3;
    } else if (b0 == 0xF4) {
      need = 3;
      hi = 0x8F;
    } else {
      return false;
    }
    if (bytes.size() - i <= need) return false;
    for (std::size_t k = 1; k <= need; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
    }
    i += need + 1;
  }
  return true;
}

// An environment variable as text: unset and not valid UTF-8 both count as absent.
std::optional<std::string_view> text_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  const std::string_view text(value);
  if (!valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::filesystem::path> personal_support_directory() {
  // A relative XDG_DATA_HOME is invalid by the base directory rules and is passed over.
  if (auto data = text_variable("XDG_DATA_HOME"); data && !data->empty() && data->front() == '/') {
    return std::filesystem::path(*data) / "wendlefax";
  }
  // HOME is taken as it is, relative or not.
  if (auto home = text_variable("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local/share" / "wendlefax";
  }
  return std::nullopt;
}

}  // namespace wf
