/*
 * Turns the daemon's latest status into the tray menu's text and switch state, without I/O or
 * state of its own. status_case reduces the answer to one case, status_line words it, and
 * menu_model adds the contribute switch and the quit label. Fields are read through helpers that
 * treat a missing or wrongly typed value as absent, so an odd answer falls back to a cautious
 * case. launched_at_login stands apart and only scans the program's arguments.
 */
#include "shell/tray/tray_menu.hpp"

#include <algorithm>
#include <vector>

namespace wf::shell::tray_menu {

namespace {

constexpr std::string_view machine = "Linux machine";

// A field of the answer object, or nullptr when the answer is no object or lacks the key.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// A text field; absent when missing or of another JSON type.
std::optional<std::string_view> text_of(const json::Value& object, std::string_view key) {
  // The returned view points into the answer's own string, so it is valid only while that answer
  // lives unchanged.
  const json::Value* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

// True only for a boolean field that holds true.
bool true_of(const json::Value* object, std::string_view key) {
  if (object == nullptr) return false;
  const json::Value* value = member(*object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// The answer's policy.enabled, true only when policy is an object whose enabled is true.
bool contributing_on(const json::Value& answer) {
  return true_of(member(answer, "policy"), "enabled");
}

std::string with_machine(std::string_view before, std::string_view after) {
  std::string text(before);
  text += machine;
  text += after;
  return text;
}

}  // namespace

// The first match wins, so the order matters: a running assignment is tested before the policy,
// and an answer with executingAssignmentId "a1" and policyStatus "missing" gives working, not
// nothing_chosen.
StatusCase status_case(const TrayStatus& status) {
  if (status.is_not_yet_asked()) return StatusCase::checking;
  const json::Value* answer = status.answer();
  if (answer == nullptr) return StatusCase::not_answering;
  if (auto working = text_of(*answer, "executingAssignmentId"); working && !working->empty()) {
    return StatusCase::working;
  }
  if (!answer->is_object() || answer->empty()) return StatusCase::reading_choices;
  auto policy_status = text_of(*answer, "policyStatus");
  if (!policy_status || *policy_status == "unknown") return StatusCase::reading_choices;
  if (*policy_status == "missing") return StatusCase::nothing_chosen;
  if (!contributing_on(*answer)) return StatusCase::contributing_off;
  // An absent eligibility compares unequal to "eligible", so it ends as holding_back.
  if (text_of(*answer, "eligibility") == std::optional<std::string_view>("eligible")) {
    return StatusCase::ready;
  }
  return StatusCase::holding_back;
}

std::string status_line(StatusCase status_case) {
  switch (status_case) {
    case StatusCase::checking:
      return with_machine("Checking Wendlefax on this ", "\u2026");
    case StatusCase::not_answering:
      return with_machine("Wendlefax is not answering on this ", ".");
    case StatusCase::reading_choices:
      return with_machine("Wendlefax is running on this ", " and reading your choices.");
    case StatusCase::nothing_chosen:
      return with_machine("Wendlefax is running on this ",
                          "; nothing is shared until you choose under Consent rails.");
    case StatusCase::contributing_off:
      return with_machine("Wendlefax is running on this ", "; contributing is off.");
    case StatusCase::working:
      return with_machine("Wendlefax is running on this ", " and working for your pool.");
    case StatusCase::holding_back:
      return with_machine("Wendlefax is running on this ", " and holding back work for now.");
    case StatusCase::ready:
      return with_machine("Wendlefax is running on this ", " and is ready to contribute.");
  }
  return {};
}

MenuModel menu_model(const TrayStatus& status, bool holds_hub) {
  MenuModel model;
  model.status_line = status_line(status_case(status));

  // Only an answer whose policy the daemon has read (or knows to be missing) lets the menu
  // offer the switch; before that, ticking it would be a guess.
  const json::Value* answer = status.answer();
  const auto policy_status =
      answer != nullptr ? text_of(*answer, "policyStatus") : std::optional<std::string_view>();
  // Stricter than status_case, which lets other policyStatus texts through: "stale" with
  // contributing enabled can still read as ready there, yet leaves the switch unsettled here.
  const bool settled = policy_status && (*policy_status == "loaded" || *policy_status == "missing");
  if (!settled) {
    model.quit_label = "Quit Wendlefax (closes this app only)";
    return model;
  }

  // Dereferencing is sound because settled implies that an answer exists.
  const bool enabled = contributing_on(*answer);
  const bool halted = true_of(member(*answer, "halt"), "halted");
  model.contribute_enabled = true;
  model.contribute_checked = enabled;

  const std::string_view hub_note = holds_hub ? "; Quit does not stop the pool's hub" : "";
  // A halt changes the quit label but not the tick: enabled and halted together give a checked
  // switch beside "not sharing".
  if (enabled && !halted) {
    model.quit_label = with_machine("Quit Wendlefax (this ", " keeps sharing when it can");
  } else {
    model.quit_label = "Quit Wendlefax (the background agent keeps running, not sharing";
  }
  // Both labels above leave their parenthesis open so that the hub note falls inside it, as in
  // "(this Linux machine keeps sharing when it can; Quit does not stop the pool's hub)".
  model.quit_label += hub_note;
  model.quit_label += ")";
  return model;
}

bool launched_at_login(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return false;
  // The first argument is the program's name and is skipped; the empty check above is needed
  // because subspan(1) of an empty span is undefined. Only an exact match counts, so
  // "--at-login=1" does not.
  return std::ranges::any_of(arguments.subspan(1),
                             [](std::string_view arg) { return arg == "--at-login"; });
}

bool launched_at_login(int argc, const char* const* argv) {
  std::vector<std::string_view> arguments;
  // A null entry becomes empty text, since a string_view cannot be built from a null pointer.
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return launched_at_login(arguments);
}

}  // namespace wf::shell::tray_menu
