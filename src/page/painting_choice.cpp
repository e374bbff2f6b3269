/*
 * Looks for a render node in a device folder and carries the outcome in one environment variable,
 * which painting_in_force reads back. apply_painting_choice joins the two: a non-empty value
 * already there wins, otherwise the folder decides. Until it has run, painting_in_force reports
 * only what the environment already held.
 */
#include "page/painting_choice.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace wf::page {

namespace {

bool is_render_node_name(std::string_view name) {
  constexpr std::string_view prefix = "renderD";
  // The size test is needed because all_of is true for an empty rest: "renderD" fails here, while
  // "renderD128" goes on to the digit test.
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  return std::ranges::all_of(name.substr(prefix.size()),
                             [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

bool has_render_node(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  // Passing ec turns a missing or unreadable folder into false instead of an exception.
  std::filesystem::directory_iterator it(dri_dir, ec);
  if (ec) return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (is_render_node_name(it->path().filename().string())) return true;
  }
  return false;
}

Painting choose_painting(const std::filesystem::path& dri_dir) {
  return has_render_node(dri_dir) ? Painting::hardware : Painting::cpu;
}

Painting painting_in_force() {
  const char* set = std::getenv(cpu_painting_variable);
  return set != nullptr && std::string_view(set) == "1" ? Painting::cpu : Painting::hardware;
}

Painting apply_painting_choice(const std::filesystem::path& dri_dir) {
  if (const char* set = std::getenv(cpu_painting_variable); set != nullptr && *set != '\0') {
    return painting_in_force();
  }
  auto painting = choose_painting(dri_dir);
  if (painting == Painting::cpu) ::setenv(cpu_painting_variable, "1", 0);
  return painting;
}

}  // namespace wf::page
