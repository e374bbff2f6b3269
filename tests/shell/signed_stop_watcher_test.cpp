// The signed-stop watcher's decisions: which status answers hold the machine, what the tooltip
// then says, when the default text comes back, and that an error text changes nothing. Also
// the watcher's loop with scripted outcomes (no daemon), and the pause between passes, which a
// signal must not cut short.

#include "shell/watchers/signed_stop_watcher.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using wf::json::Value;
using wf::shell::signed_stop_step;
using wf::shell::SignedStopWatch;

// The blank at the end is part of the sentence, and the reason is appended directly after it.
const std::string sentence = "Stopped by Wendlefax's signed stop: ";
const std::string default_tooltip = "Wendlefax (public beta)";

// The halt part is taken as any JSON value, not just an object, so a case can also put a bare true
// in its place.
Value status_with(Value halt) {
  return Value{{"schemaVersion", "zelph.agent-control/1"}, {"status", "ok"}, {"halt", halt}};
}

// The outcome and shown_before go into the step, and tooltip and shown_after are what must come
// out. A tooltip of nullopt means that the text is left alone, which is not the same as setting
// the default text.
struct PassCase {
  const char* name;
  wf::TrayStatus outcome;
  bool shown_before;
  std::optional<std::string> tooltip;
  bool shown_after;
};

TEST(SignedStopStep, DecidesTheTooltipFromOneOutcome) {
  // Errors carry no answer about the stop, so the step must hand the flag back as it got it: true
  // stays true, false stays false, and no tooltip is set.
  const wf::TrayStatus unreachable =
      wf::fail("the daemon control socket is unreachable: No such file or directory (os error 2)");
  const Value plain = Value{{"schemaVersion", "zelph.agent-control/1"}, {"status", "ok"}};
  // Only the JSON boolean true at halt.halted counts as a stop. The near misses are tried with the
  // flag both on and off, because the flag decides between the default text and no change.
  const std::vector<PassCase> cases = {
      {"a string reason is used as it is",
       status_with({{"halted", true}, {"reason", "owner key rotation"}}), false,
       sentence + "owner key rotation", true},
      {"a stop still in force is said again",
       status_with({{"halted", true}, {"reason", "owner key rotation"}}), true,
       sentence + "owner key rotation", true},
      {"a reason in other scripts is kept byte for byte",
       status_with({{"halted", true}, {"reason", "Wartung \u2014 bis Montag \xF0\x9F\x9B\x91"}}),
       false, sentence + "Wartung \u2014 bis Montag \xF0\x9F\x9B\x91", true},
      {"a missing reason", status_with({{"halted", true}}), false,
       sentence + "no reason was given", true},
      {"a numeric reason", status_with({{"halted", true}, {"reason", 42}}), false,
       sentence + "no reason was given", true},
      {"a null reason", status_with({{"halted", true}, {"reason", nullptr}}), false,
       sentence + "no reason was given", true},
      {"an object reason", status_with({{"halted", true}, {"reason", {{"text", "x"}}}}), false,
       sentence + "no reason was given", true},
      {"an empty reason ends the sentence at the blank",
       status_with({{"halted", true}, {"reason", ""}}), false,
       "Stopped by Wendlefax's signed stop: ", true},
      {"a refusal that carries a stop still shows it",
       Value{{"status", "refused"},
             {"code", "halted"},
             {"halt", {{"halted", true}, {"reason", "r"}}}},
       false, sentence + "r", true},
      {"a lifted stop brings the default text back",
       status_with({{"halted", false}, {"reason", "old"}}), true, default_tooltip, false},
      {"a status without halt after a stop brings the default text back", plain, true,
       default_tooltip, false},
      {"no stop shown and none now: the tooltip is not touched", plain, false, std::nullopt,
       false},
      {"halted false with nothing shown is not touched", status_with({{"halted", false}}), false,
       std::nullopt, false},
      {"halted as the text true is not a stop",
       status_with({{"halted", "true"}, {"reason", "r"}}), true, default_tooltip, false},
      {"halted as the number 1 is not a stop", status_with({{"halted", 1}, {"reason", "r"}}),
       false, std::nullopt, false},
      {"halted null is not a stop", status_with({{"halted", nullptr}}), false, std::nullopt,
       false},
      {"halt without halted is not a stop", status_with({{"reason", "r"}}), true,
       default_tooltip, false},
      {"halt that is not an object is not a stop", status_with(true), true, default_tooltip,
       false},
      {"halted at the top level is not a stop",
       Value{{"status", "ok"}, {"halted", true}, {"reason", "r"}}, false, std::nullopt, false},
      {"an array answer is not a stop",
       Value::array({Value{{"halt", {{"halted", true}, {"reason", "r"}}}}}), true,
       default_tooltip, false},
      {"a string answer is not a stop", Value("halted"), true, default_tooltip, false},
      {"a null answer is not a stop", Value(nullptr), false, std::nullopt, false},
      {"an error keeps a shown stop", unreachable, true, std::nullopt, true},
      {"an error with nothing shown changes nothing", unreachable, false, std::nullopt, false},
      {"an unreadable answer keeps a shown stop", wf::fail("control response was not JSON"),
       true, std::nullopt, true},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The step gets the earlier state as an argument and returns the new one. A lifted stop with
    // shown_before true gives the default text and false; the same answer with shown_before false
    // gives nullopt and false.
    const auto step = signed_stop_step(c.outcome, c.shown_before);
    EXPECT_EQ(step.tooltip, c.tooltip);
    EXPECT_EQ(step.halt_shown, c.shown_after);
  }
}

TEST(SignedStopStep, TheStatusRequestHoldsOnlyTheTagAndTheVerb) {
  // The compact text is compared, so an extra field or a different verb in the request fails here.
  EXPECT_EQ(wf::json::compact(wf::shell::signed_stop_status_request()),
            R"({"schemaVersion":"zelph.agent-control/1","verb":"status"})");
}

// A watcher whose daemon answers from a list and whose pause ends it when the list runs out.
struct ScriptedWatch {
  // There must be at least one outcome when the watch starts, because ask_status takes the front
  // without a check. After that the pause keeps the rule: it returns false as soon as the list is
  // empty, before another pass could ask.
  std::deque<wf::TrayStatus> outcomes;
  std::vector<std::string> events;  // "menu:<answer or error>" and "say:<tooltip>", in order
  int pauses = 0;

  // The callbacks hold a pointer to this object, so it has to stay in place and outlive the watch
  // it returns.
  SignedStopWatch watch() {
    SignedStopWatch w;
    w.ask_status = [this] {
      // The outcome is copied out before pop_front destroys the element it came from.
      wf::TrayStatus next = outcomes.front();
      outcomes.pop_front();
      return next;
    };
    w.show_in_the_tray_menu = [this](const wf::TrayStatus& outcome) {
      events.push_back("menu:" + (outcome ? wf::json::compact(*outcome) : outcome.error()));
    };
    w.say_in_the_tray = [this](const std::string& text) { events.push_back("say:" + text); };
    w.pause = [this] {
      // Counted before the decision, so the pause that ends the watch is included and the total
      // equals the number of passes.
      ++pauses;
      return !outcomes.empty();
    };
    return w;
  }
};

TEST(SignedStopWatchLoop, EveryPassReachesTheMenuBeforeTheTooltip) {
  const Value none = Value{{"status", "ok"}};
  const Value held = status_with({{"halted", true}, {"reason", "audit"}});
  const Value lifted = status_with({{"halted", false}});
  ScriptedWatch script;
  // Eight outcomes give eight menu entries but only three tooltips: the stop, the same stop again
  // after the error, and the default text once it is lifted. The error in between must not clear
  // the shown stop, and the last two passes have nothing left to take back.
  script.outcomes = {wf::TrayStatus(none), wf::TrayStatus(none), wf::TrayStatus(held),
                     wf::fail("gone"),     wf::TrayStatus(held), wf::TrayStatus(lifted),
                     wf::TrayStatus(none), wf::fail("gone")};
  // The loop runs on the test's own thread and returns when the pause says false, so the events
  // can be read afterwards without a lock.
  wf::shell::run_signed_stop_watch(script.watch());

  const std::string menu_none = "menu:" + wf::json::compact(none);
  const std::string menu_held = "menu:" + wf::json::compact(held);
  const std::vector<std::string> expected = {
      menu_none,
      menu_none,
      menu_held,
      "say:" + sentence + "audit",
      "menu:gone",
      menu_held,
      "say:" + sentence + "audit",
      "menu:" + wf::json::compact(lifted),
      "say:" + default_tooltip,
      menu_none,
      "menu:gone",
  };
  EXPECT_EQ(script.events, expected);
  // A pause after every pass, the last one ending the watch.
  EXPECT_EQ(script.pauses, 8);
}

TEST(SignedStopWatchLoop, AFailedPassDoesNotEndTheWatch) {
  ScriptedWatch script;
  // The first outcome is a stop whose menu refresh will throw, the second is an answer without a
  // stop. Had the first pass marked the stop as shown, the second would bring the default text
  // back and a "say:" event would appear.
  script.outcomes = {wf::TrayStatus(status_with({{"halted", true}})), wf::TrayStatus(Value("x"))};
  SignedStopWatch watch = script.watch();
  bool thrown = false;
  // The first menu refresh fails on the way; the watch goes on with its next pass.
  watch.show_in_the_tray_menu = [&script, &thrown](const wf::TrayStatus& outcome) {
    // Only the first refresh throws. Its outcome has already left the list by then, so the next
    // pass goes on to "x" instead of asking for the same one again.
    if (!thrown) {
      thrown = true;
      throw std::bad_alloc();
    }
    script.events.push_back("menu:" + wf::json::compact(*outcome));
  };
  wf::shell::run_signed_stop_watch(watch);
  // The failed pass set no tooltip, so the later answer without a stop touches nothing.
  EXPECT_EQ(script.events, std::vector<std::string>{"menu:\"x\""});
  // The pause also follows the pass that threw, which keeps a failing watch from spinning without
  // a rest.
  EXPECT_EQ(script.pauses, 2);
}

// Raised by the signal handler on the sleeping thread and read by the test's thread, hence atomic.
std::atomic<int> g_wakeups{0};
extern "C" void count_wakeup_cb(int) { g_wakeups.fetch_add(1); }

TEST(SignedStopPause, ASignalDoesNotCutThePauseShort) {
  // No SA_RESTART: each signal really wakes the sleeping call.
  struct sigaction action {};
  // The braces above zero the structure, so sa_flags is 0 and a system call interrupted by this
  // handler is not restarted by the kernel.
  action.sa_handler = count_wakeup_cb;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  // The handler has to be in place before the first signal is sent, since the default action of
  // SIGUSR2 ends the whole process. The earlier action is kept to be put back at the end.
  ASSERT_EQ(::sigaction(SIGUSR2, &action, &previous), 0);

  // With a signal about every 20 ms, a pause of 300 ms is interrupted around fifteen times, so a
  // sleep that gave up at the first one would end far below the span.
  constexpr auto span = std::chrono::milliseconds(300);
  std::atomic<bool> done{false};
  std::chrono::steady_clock::duration slept{};
  std::thread sleeper([&] {
    // Measured inside the thread and around the call alone, so the time to start or join the
    // thread does not count as sleep.
    const auto start = std::chrono::steady_clock::now();
    wf::shell::sleep_on_monotonic_clock(span);
    slept = std::chrono::steady_clock::now() - start;
    done = true;
  });
  const pthread_t target = sleeper.native_handle();
  // The thread may finish between this check and the signal. Its handle stays valid all the same,
  // because it is not joined until the loop is over.
  while (!done.load()) {
    ::pthread_kill(target, SIGUSR2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The join comes before the old action is restored, so no signal still pending for the sleeper
  // can meet the default action. It also makes the plain variable slept readable here.
  sleeper.join();
  ::sigaction(SIGUSR2, &previous, nullptr);

  // Without at least one handled signal the lower bound below would prove nothing about
  // interruptions.
  EXPECT_GT(g_wakeups.load(), 0);
  // Only a lower bound: however slow the machine, the pause may not end before its span.
  EXPECT_GE(slept, span);
}

}  // namespace
