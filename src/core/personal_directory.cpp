#include "core/personal_directory.hpp"

#include <cstdlib>
#include <string_view>

#include "core/utf8_text.hpp"

namespace wf {
namespace {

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
