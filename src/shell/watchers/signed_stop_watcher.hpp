#pragma once
// The signed-stop watcher: while the agent daemon is held by a signed stop, the tray icon's
// tooltip says so, with the stop's reason, so that the user sees it without opening the main
// window.
//
// A thread of its own asks this machine's daemon for its status as soon as it starts and then
// every 60 seconds, and hands every outcome, answer or error text, to the tray menu
// (AppServices::tray_status_changed). A status whose `halt` object says `halted: true` sets the tooltip to
// "Stopped by Wendlefax's signed stop: " and the reason, again on every pass while the stop
// lasts, so a changed reason shows within one pass. The first status without a stop after one
// was shown puts the tray's default text back, once. The watcher never touches a tooltip it did
// not change, and an error text (daemon gone, time-out, unreadable answer) leaves the tooltip
// as it is: a stop already shown stays shown until an answer says otherwise.
//
//   // The setup hook, right after the tray icon is built:
//   watch_for_a_signed_stop(SignedStopWatch::live(services));
//
// The decision of one pass (signed_stop_step) is a pure function of the outcome and of whether
// a stop is shown. The thread's pieces (asking, the two tray routines, the pause between
// passes) are held in a SignedStopWatch, so that a test can run several passes against a
// stand-in daemon without waiting a minute between them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_services.hpp"
#include "core/json_text.hpp"

namespace wf::shell {

inline constexpr std::string_view signed_stop_prefix = "Stopped by Wendlefax's signed stop: ";
inline constexpr std::string_view signed_stop_no_reason = "no reason was given";
// The pause between the end of one pass and the start of the next.
inline constexpr std::chrono::seconds signed_stop_period{60};
// The receive time-out of the status request, in seconds.
inline constexpr std::uint64_t signed_stop_timeout_seconds = 5;

// The reason of the signed stop that holds the machine according to this status answer, or
// nothing when the answer does not hold it (it is not an object, has no object `halt`, or that
// object's `halted` is not the boolean true). A reason that is not a string reads "no reason
// was given"; an empty string is kept as it is.
std::optional<std::string> signed_stop_reason(const json::Value& answer);

// What one pass decides once its outcome is known.
struct SignedStopStep {
  // The text to set as the tooltip, when the pass sets one.
  std::optional<std::string> tooltip;
  // Whether the tooltip shows a signed stop after this pass.
  bool halt_shown = false;
};

// One pass's decision, given its outcome and whether the tooltip showed a stop before it.
SignedStopStep signed_stop_step(const TrayStatus& outcome, bool halt_shown);

// What the watcher's thread does, piece by piece. live() is the application's own.
struct SignedStopWatch {
  // Sends the status request to this machine's daemon.
  std::function<TrayStatus()> ask_status;
  // Brings the tray menu up to date with an outcome (show_in_the_tray_menu).
  std::function<void(const TrayStatus&)> show_in_the_tray_menu;
  // Sets the tray icon's tooltip.
  std::function<void(const std::string&)> say_in_the_tray;
  // Waits between two passes; the watcher goes on while it answers true. The live pause
  // sleeps for signed_stop_period and always answers true, so the application's watcher runs
  // as long as the process; only a test's pause ends it.
  std::function<bool()> pause;

  // The status request through control_request_with_timeout with a 5 s receive time-out,
  // the services' tray_status_changed and say_in_the_tray, and a 60 s sleep on the monotonic
  // clock. The services must outlive the watch.
  static SignedStopWatch live(AppServices& services);
};

// The status request of the watcher: schemaVersion "zelph.agent-control/1" and verb "status".
json::Value signed_stop_status_request();

// One pass: asks, hands the outcome to the tray menu, then sets the tooltip when the decision
// says so. Answers whether a stop is shown afterwards.
bool signed_stop_pass(const SignedStopWatch& watch, bool halt_shown);

// Runs passes on the calling thread, the first one at once, until the pause answers false.
void run_signed_stop_watch(const SignedStopWatch& watch);

// Starts the watcher on a detached thread of its own and returns at once. A thread that cannot
// be started ends the start of the application (status 101), as every other failure of the
// setup does.
void watch_for_a_signed_stop(SignedStopWatch watch);

// Sleeps for the span on the monotonic clock. A sleep cut short by a signal goes on until the
// span has passed since the call, so wall-clock changes and signals neither shorten nor
// lengthen it.
void sleep_on_monotonic_clock(std::chrono::nanoseconds span);

}  // namespace wf::shell
