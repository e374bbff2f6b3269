#include "shell/watchers/signed_stop_watcher.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <thread>
#include <utility>

#include "core/failure_log.hpp"
#include "core/task_runtime.hpp"
#include "agent/control_client.hpp"
#include "shell/startup/start_up.hpp"
#include "shell/tray/tray_menu.hpp"

namespace wf::shell {

std::optional<std::string> signed_stop_reason(const json::Value& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto halt = answer.find("halt");
  if (halt == answer.end() || !halt->is_object()) return std::nullopt;
  const auto halted = halt->find("halted");
  if (halted == halt->end() || !halted->is_boolean() || !halted->get<bool>()) {
    return std::nullopt;
  }
  const auto reason = halt->find("reason");
  if (reason == halt->end() || !reason->is_string()) return std::string(signed_stop_no_reason);
  return reason->get<std::string>();
}

SignedStopStep signed_stop_step(const TrayStatus& outcome, bool halt_shown) {
  // An error says nothing about the stop: whatever the tooltip shows stays.
  if (!outcome) return {std::nullopt, halt_shown};
  if (auto reason = signed_stop_reason(*outcome)) {
    // Said again on every pass of the stop, so that a changed reason shows and a tooltip that
    // could not be set last time is set now.
    return {std::string(signed_stop_prefix) + *reason, true};
  }
  // Only the watcher's own sentence is taken back; a tooltip it never changed is left alone.
  if (halt_shown) return {std::string(tray_menu::default_tooltip), false};
  return {std::nullopt, false};
}

json::Value signed_stop_status_request() { return agent::control_request("status"); }

SignedStopWatch SignedStopWatch::live(AppServices& services) {
  SignedStopWatch watch;
  watch.ask_status = [] {
    return agent::control_request_with_timeout(signed_stop_status_request(),
                                               agent::Timeout::secs(signed_stop_timeout_seconds));
  };
  watch.show_in_the_tray_menu = [&services](const TrayStatus& outcome) {
    services.tray_status_changed(outcome);
  };
  watch.say_in_the_tray = [&services](const std::string& text) { services.say_in_the_tray(text); };
  watch.pause = [] {
    sleep_on_monotonic_clock(signed_stop_period);
    return true;
  };
  return watch;
}

bool signed_stop_pass(const SignedStopWatch& watch, bool halt_shown) {
  const TrayStatus outcome = watch.ask_status();
  // The menu hears of every outcome, errors included, before the tooltip is decided.
  watch.show_in_the_tray_menu(outcome);
  SignedStopStep step = signed_stop_step(outcome, halt_shown);
  if (step.tooltip) watch.say_in_the_tray(*step.tooltip);
  return step.halt_shown;
}

void run_signed_stop_watch(const SignedStopWatch& watch) {
  bool halt_shown = false;
  do {
    try {
      halt_shown = signed_stop_pass(watch, halt_shown);
    } catch (...) {
      log_swallowed("signed-stop watcher: a pass");
      // A pass that failed on the way (memory ran out) changes nothing; the next one tries
      // again. An exception leaving the thread would end the whole application.
    }
  } while (watch.pause());
}

void watch_for_a_signed_stop(SignedStopWatch watch) {
  auto refused = TaskRuntime::shared().spawn(
      [watch = std::move(watch)] { run_signed_stop_watch(watch); });
  if (refused) {
    // Without its watcher the application would hide a signed stop from the user; like every
    // other failure of the setup, this ends the start.
    start_up::print_error_line(std::string("Wendlefax could not start its signed-stop watcher: ") +
                               refused->reason);
    std::fflush(nullptr);
    ::_exit(start_up::failed_start_status);
  }
}

void sleep_on_monotonic_clock(std::chrono::nanoseconds span) {
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(span);
  deadline.tv_sec += static_cast<time_t>(whole.count());
  deadline.tv_nsec += static_cast<long>((span - whole).count());
  if (deadline.tv_nsec >= 1'000'000'000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000L;
  }
  // An absolute deadline: a signal that wakes the sleep early sends it back to sleep until the
  // same moment, so the pause keeps its length whatever interrupted it.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace wf::shell
