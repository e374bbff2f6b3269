#pragma once
// The close notice: what the main window's close request does, the marker file that records
// that the person read the notice, and the command body that records it.
//
// The GTK shell intercepts the close request and calls handle_close_request with the window's
// operations (close_handling_for_main_window in desktop/main_window_showing.hpp builds
// them); it also installs the same operations with set_close_handling, so that the page's
// acknowledgement (app_close_notice_seen) can then do what the close asked. Everything here
// runs on the main thread.
//
// Events to the page: "close-notice" {trayShown} for the first close, "close-notice"
// {busy: true, trayShown: false} for a close that must wait, "close-notice-withdrawn" (null)
// when a second close with a tray takes the notice away.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "shell/tray/close_decision.hpp"

namespace wf::shell {

// Set when the first-close notice is shown; never cleared during the run.
inline std::atomic<bool> CLOSE_NOTICE_ASKED{false};

inline constexpr std::string_view close_notice_event = "close-notice";
inline constexpr std::string_view close_notice_withdrawn_event = "close-notice-withdrawn";

// The marker's path below a personal directory: config/close-notice-seen.
std::filesystem::path close_notice_marker(const std::filesystem::path& personal_dir);

// True when the personal directory is known and nothing is at the marker path. With no
// personal directory the notice counts as read, so a person without a home is never stopped
// by a notice they could not acknowledge.
bool close_notice_marker_missing();

// Creates the marker (empty, mode 0600) after making sure the personal directories exist.
// The file is opened without following a symbolic link: a link planted at the marker path is
// refused with "{path}: ..." and its target is left untouched.
Status write_close_notice_marker();

// A hub restart's busy flag lives with the hub commands; the program hands it over here
// before the shell is built. Unregistered (a tool, a test) it counts as not busy.
void register_kickstart_in_flight(const std::atomic<bool>* flag);

// True while the registered hub restart runs.
bool kickstart_in_flight_now();

// True while a stop, a pool ceremony, a package install or a hub restart runs.
bool application_busy();

// What the close handling needs of the window, the page and the desktop. Missing operations
// do nothing; a missing visible reads as hidden.
struct CloseHandling {
  std::function<std::optional<bool>()> visible;  // nothing: the question had no answer
  std::function<void()> bring_forward;           // unminimise, show, focus
  std::function<void()> hide;
  std::function<void()> quit;  // ends the application with exit status 0
  std::function<void(std::string_view event, const json::Value& payload)> emit;
  std::function<bool()> tray_shown;      // tray_icon_shown by default
  std::function<bool()> busy;            // application_busy by default
  std::function<bool()> marker_missing;  // close_notice_marker_missing by default
};

// The handling with the default sources and no window operations.
CloseHandling default_close_handling();

// One close request of the main window: decides by the close table, acts, and gives what it
// decided.
CloseOutcome handle_close_request(const CloseHandling& handling);

// The body of app_close_notice_seen: writes the marker, then, whatever that gave, hides the
// window where a tray host answers, or quits unless busy. Gives the marker write's outcome.
Status close_notice_seen(const CloseHandling& handling);

// The handling the main window installed (set by the GTK shell when the window exists).
void set_close_handling(CloseHandling handling);
CloseHandling installed_close_handling();

}  // namespace wf::shell
