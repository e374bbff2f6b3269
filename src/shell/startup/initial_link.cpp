/*
 * Turns the process's arguments into at most one outcome: a panel to open, a refusal with its
 * reason, or nothing. InitialLink::get reads the raw arguments, drops the program name and hands
 * the rest to parse, which picks out a link by its scheme and has read_link judge it. The result
 * is kept for the life of the process, and request_for turns it into the bytes for a running copy.
 */
#include "shell/startup/initial_link.hpp"

#include <array>
#include <fstream>
#include <iterator>

#include "core/utf8_text.hpp"

namespace wf::shell::initial_link {

namespace {

// Indexed by the numeric value of Refusal, so the order here must follow the enum.
constexpr std::array<std::string_view, 7> refusal_table{
    "it is longer than any Wendlefax link",
    "it is not a wendlefax:// link",
    "it carries a query (a ?), and no Wendlefax link takes one",
    "it carries a fragment (a #), and no Wendlefax link takes one",
    "it carries characters no Wendlefax link uses",
    "it names a place Wendlefax does not open",
    "more than one link was handed to Wendlefax at once",
};

constexpr std::string_view scheme_word = "wendlefax:";  // 10 bytes, compared in any case
constexpr std::string_view separator = "://";
constexpr std::size_t separator_at = 9;  // right after the nine letters of the scheme
constexpr std::size_t longest_link = 64;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_scheme(std::string_view argument) {
  if (argument.size() < scheme_word.size()) return false;
  for (std::size_t i = 0; i < scheme_word.size(); ++i) {
    if (lower(argument[i]) != scheme_word[i]) return false;
  }
  return true;
}

bool plain_path_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/';
}

// One argument already known to be a link.
Outcome read_link(std::string_view link) {
  if (link.size() > longest_link) return Outcome::refusal(Refusal::too_long);
  // The first "://" must sit right after the scheme; "wendlefax:open" has none and is refused
  // here.
  if (link.find(separator) != separator_at) return Outcome::refusal(Refusal::not_our_scheme);
  std::string_view rest = link.substr(separator_at + separator.size());
  if (rest.find('?') != std::string_view::npos) return Outcome::refusal(Refusal::query);
  if (rest.find('#') != std::string_view::npos) return Outcome::refusal(Refusal::fragment);
  for (char c : rest) {
    if (!plain_path_byte(c)) return Outcome::refusal(Refusal::foreign_characters);
  }
  // One trailing slash is forgiven; "open//" becomes "open/" and matches no place.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest == "open") return Outcome::link(Panel::main);
  if (rest == "open/notifications") return Outcome::link(Panel::notifications);
  return Outcome::refusal(Refusal::unknown_place);
}

}  // namespace

std::string_view refusal_words(std::uint8_t code) {
  return code < refusal_table.size() ? refusal_table[code] : refusal_table[5];
}

std::optional<Outcome> parse(std::span<const std::string> arguments) {
  std::optional<Outcome> outcome;
  for (const std::string& argument : arguments) {
    // An argument that is not text at all cannot be told apart from a damaged link; it is
    // refused whatever came before, and the scan ends there.
    if (!valid_utf8(argument)) return Outcome::refusal(Refusal::foreign_characters);
    if (!starts_with_scheme(argument)) continue;
    // A second link, even an identical one, leaves the application unsure which was meant.
    if (outcome) return Outcome::refusal(Refusal::more_than_one);
    // A refusal fills the outcome too, so a second link after a refused one still gives
    // more_than_one.
    outcome = read_link(argument);
  }
  return outcome;
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // A zero byte ends each argument, so an empty argument keeps its place as an empty string.
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    arguments.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

std::optional<std::string_view> request_for(const std::optional<Outcome>& link) {
  if (!link) return "S\n";
  // Tested before the code, since code 1 means notifications in a link but not_our_scheme in a
  // refusal.
  if (link->refused) return std::nullopt;
  return link->code == static_cast<std::uint8_t>(Panel::notifications) ? "N\n" : "O\n";
}

const std::optional<Outcome>& InitialLink::get() const {
  static const std::optional<Outcome> initial = [] {
    std::vector<std::string> arguments = process_arguments();
    // subspan(1) needs at least one element, so an unreadable command line ends here as no link.
    if (arguments.empty()) return std::optional<Outcome>{};
    return parse(std::span<const std::string>(arguments).subspan(1));
  }();
  return initial;
}

}  // namespace wf::shell::initial_link
