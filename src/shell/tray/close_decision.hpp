#pragma once
// What closing the main window does, as a function of what is known at that moment.
//
// Where the desktop shows a tray icon the window only hides and the application keeps running
// in the tray; where it does not, a close quits, unless work the application started (a stop,
// a pool ceremony, a package install, a hub restart) is still running. The first close of a
// person who has not yet read the close notice keeps the window and shows the notice.
//
// Asking whether a tray host is there takes up to half a second on the main thread, so the
// decision asks only in the cases that depend on it; the busy flags are cheap and are read
// only where a close would otherwise quit.

#include <functional>

namespace wf::shell {

enum class CloseOutcome {
  hide,               // hide the window, nothing else
  first_notice,       // set the asked flag, bring the window forward, emit the first notice
  withdraw_and_hide,  // emit "close-notice-withdrawn", then hide
  quit,               // end the application
  busy_notice,        // bring the window forward and say the close must wait
};

struct CloseFacts {
  bool visible = false;         // the window's own report; unknown counts as hidden
  bool marker_missing = false;  // the close notice has not been read (no marker file)
  bool asked = false;           // the notice was already shown in this run
};

// The outcome's word for diagnostics: "hide", "first-notice", "withdraw-and-hide", "quit",
// "busy-notice".
const char* close_outcome_word(CloseOutcome outcome);

// The first matching row of the close table. tray_shown and busy are called only where the
// row depends on them, each at most once.
CloseOutcome decide_close(const CloseFacts& facts, const std::function<bool()>& tray_shown,
                          const std::function<bool()>& busy);

}  // namespace wf::shell
