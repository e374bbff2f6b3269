#include "shell/tray/close_decision.hpp"

namespace wf::shell {

const char* close_outcome_word(CloseOutcome outcome) {
  switch (outcome) {
    case CloseOutcome::hide:
      return "hide";
    case CloseOutcome::first_notice:
      return "first-notice";
    case CloseOutcome::withdraw_and_hide:
      return "withdraw-and-hide";
    case CloseOutcome::quit:
      return "quit";
    case CloseOutcome::busy_notice:
      return "busy-notice";
  }
  return "unknown";
}

CloseOutcome decide_close(const CloseFacts& facts, const std::function<bool()>& tray_shown,
                          const std::function<bool()>& busy) {
  // A hidden window has nothing to explain: a close request for it (from a window manager or
  // a stale taskbar entry) only makes sure it stays hidden.
  if (!facts.visible) return CloseOutcome::hide;
  // The first close of someone who has not read the notice always explains, even while busy;
  // the notice's own payload says whether a tray host is there.
  if (facts.marker_missing && !facts.asked) return CloseOutcome::first_notice;

  const bool tray = tray_shown();
  if (tray) {
    return facts.marker_missing ? CloseOutcome::withdraw_and_hide : CloseOutcome::hide;
  }
  return busy() ? CloseOutcome::busy_notice : CloseOutcome::quit;
}

}  // namespace wf::shell
