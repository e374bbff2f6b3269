#pragma once
// The link argument: a launch may carry one link of the application's own scheme,
// "wendlefax://open" (the main page) or "wendlefax://open/notifications" (the notifications
// panel). The arguments are read once per process, on first use, into either a place to open
// or a refusal with words; a second copy forwards the outcome to the running copy, and the
// running copy follows its own start-up link when its event loop is ready.
//
//   auto& link = wf::shell::initial_link::INITIAL.get();   // read from the process arguments
//   if (link && link->refused) std::cerr << refusal_words(link->code);

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wf::shell::initial_link {

// The places a link can name.
enum class Panel : std::uint8_t { main = 0, notifications = 1 };

// Why a link was refused, in the order the parser tests.
enum class Refusal : std::uint8_t {
  too_long = 0,
  not_our_scheme = 1,
  query = 2,
  fragment = 3,
  foreign_characters = 4,
  unknown_place = 5,
  more_than_one = 6,
};

// What the arguments held: a link to a panel, or a refusal. `code` is the panel when the link
// was accepted and the refusal reason when it was refused.
struct Outcome {
  bool refused = false;
  std::uint8_t code = 0;

  static Outcome link(Panel panel) { return {false, static_cast<std::uint8_t>(panel)}; }
  static Outcome refusal(Refusal reason) { return {true, static_cast<std::uint8_t>(reason)}; }
  bool operator==(const Outcome&) const = default;
};

// The words of a refusal reason, printed after "Wendlefax refused a link: ". A code outside
// the table (none is ever made) reads as the unknown place.
std::string_view refusal_words(std::uint8_t code);

// Reads the arguments after the program name, in order. Nothing when none of them is a link.
std::optional<Outcome> parse(std::span<const std::string> arguments);

// The process's own arguments as the system holds them (/proc/self/cmdline), program name
// first; empty when they cannot be read.
std::vector<std::string> process_arguments();

// The two-byte request a second copy sends for its start-up link: "S\n" without a link,
// "O\n" for the main page, "N\n" for the notifications panel; nothing for a refused link,
// which is never forwarded.
std::optional<std::string_view> request_for(const std::optional<Outcome>& link);

// INITIAL: the start-up link of this process, parsed once from its arguments on first use.
// Safe to read from any thread.
class InitialLink {
 public:
  const std::optional<Outcome>& get() const;
};

inline constexpr InitialLink INITIAL{};

}  // namespace wf::shell::initial_link
