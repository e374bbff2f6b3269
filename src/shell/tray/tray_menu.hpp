#pragma once
// The tray menu's words, derived from the daemon's status by pure functions.
//
// Everything in the menu that changes (the status line, the quit label and the contribute
// check item's two states) comes from one value, the MenuModel, computed here from the latest
// status reading and from whether this machine holds its pool's hub. The functions run on
// whatever thread read the status; the GTK side applies a model to the menu items on the main
// thread (desktop/tray.hpp).

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json_text.hpp"

namespace wf::shell::tray_menu {

// What the tray knows of the daemon's status: not yet asked (start-up), no answer (the last
// status request failed), or the daemon's answer.
class TrayStatus {
 public:
  static TrayStatus not_yet_asked() { return TrayStatus(Kind::not_yet_asked, {}); }
  static TrayStatus no_answer() { return TrayStatus(Kind::no_answer, {}); }
  static TrayStatus answered(json::Value answer) {
    return TrayStatus(Kind::answered, std::move(answer));
  }

  bool is_not_yet_asked() const { return m_kind == Kind::not_yet_asked; }
  bool is_no_answer() const { return m_kind == Kind::no_answer; }
  // The daemon's answer, or nullptr in the other two states.
  const json::Value* answer() const { return m_kind == Kind::answered ? &m_answer : nullptr; }

 private:
  enum class Kind { not_yet_asked, no_answer, answered };
  TrayStatus(Kind kind, json::Value answer) : m_kind(kind), m_answer(std::move(answer)) {}
  Kind m_kind;
  json::Value m_answer;
};

// The eight cases of the status line, numbered as the menu's wording is.
enum class StatusCase {
  checking = 0,         // not yet asked
  not_answering = 1,    // no answer
  reading_choices = 2,  // no usable policyStatus yet
  nothing_chosen = 3,   // policyStatus "missing"
  contributing_off = 4,
  working = 5,       // an assignment is executing
  holding_back = 6,  // contributing on, not eligible now
  ready = 7,         // contributing on and eligible
};

// What the three changing items show. Two models are equal when all four fields are.
struct MenuModel {
  std::string status_line;
  std::string quit_label;
  bool contribute_enabled = false;
  bool contribute_checked = false;

  bool operator==(const MenuModel&) const = default;
};

StatusCase status_case(const TrayStatus& status);
std::string status_line(StatusCase status_case);
MenuModel menu_model(const TrayStatus& status, bool holds_hub);

// True when any argument after the program name is exactly "--at-login".
bool launched_at_login(std::span<const std::string_view> arguments);
bool launched_at_login(int argc, const char* const* argv);

// The fixed items of the menu, top to bottom, with their ids. The status, contribute and
// quit items take their words from the model; the others never change.
inline constexpr std::string_view id_status = "status";
inline constexpr std::string_view id_contribute = "contribute";
inline constexpr std::string_view id_open = "open";
inline constexpr std::string_view id_add_device = "add-device";
inline constexpr std::string_view id_vistrel = "vistrel";
inline constexpr std::string_view id_stop_everything = "stop-everything";
inline constexpr std::string_view id_quit = "quit";

inline constexpr std::string_view label_contribute = "Contribute";
inline constexpr std::string_view label_open = "Open Wendlefax";
inline constexpr std::string_view label_add_device = "Add a device";
inline constexpr std::string_view label_vistrel = "Vistrel";
inline constexpr std::string_view label_stop_everything = "Stop everything now";

// The tray icon's id and its tooltip until something is said in the tray.
inline constexpr std::string_view icon_id = "zelph";
inline constexpr std::string_view default_tooltip = "Wendlefax (public beta)";

}  // namespace wf::shell::tray_menu
