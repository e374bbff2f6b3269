#include "shell/stop/stop_everything.hpp"

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "config/memberships_registry.hpp"
#include "config/pool_record.hpp"
#include "core/failure_log.hpp"
#include "core/white_space.hpp"
#include "core/child_process.hpp"
#include "core/task_runtime.hpp"
#include "core/white_space.hpp"

namespace wf::shell {

namespace {

using json::Value;

// systemctl's exit status for a unit that is not loaded: there is nothing to stop.
constexpr int unit_not_loaded = 5;

// A little more than the text keeps, so that cutting the captured bytes never changes what
// bounded_output makes of them.
constexpr std::size_t stderr_capture = bounded_output_limit + 16;

Value text_or(const Value& object, const char* key, std::string_view otherwise) {
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) return *it;
  }
  return Value(otherwise);
}

// The membership outcomes, every listed daemon asked one after another; a daemon that does
// not answer does not stop the loop.
Value stop_memberships(const std::vector<memberships::MembershipEntry>& entries,
                       const agent::DaemonLink& link) {
  Value outcomes = Value::array();
  for (const auto& entry : entries) {
    auto answer =
        link.at(entry.socketPath, agent::control_request("shutdown"), stop_daemon_timeout);
    // A daemon that refuses is still running, so a refusal counts as a failed stop of that
    // membership, worded like the home daemon's.
    Value error(nullptr);
    bool stopped = false;
    if (!answer) {
      error = answer.error();
    } else if (!home_daemon_stopping(*answer)) {
      error = "the membership daemon refused to stop (" + daemon_refusal_words(*answer) + ")";
    } else {
      stopped = true;
    }
    outcomes.push_back(Value{{"error", std::move(error)}, {"membershipId", entry.id}, {"stopped", stopped}});
  }
  return outcomes;
}

bool holds_the_pool() {
  const Value view = hub::pool_record_view();
  if (!view.is_object()) return false;
  auto it = view.find("isHub");
  return it != view.end() && it->is_boolean() && it->get<bool>();
}

Value stop_hub() {
  Value units = Value::array();
  for (auto unit : hub_stop_units) units.push_back(stop_hub_unit(unit));
  return hub_stop_receipt(std::move(units));
}

// The failure sentence when this machine's daemon did not stop: what happened to it, then
// what became of the memberships and of the hub.
std::string failed_stop_words(std::string home_words, const Value& outcomes,
                              const std::optional<std::string>& registry_error, const Value& hub) {
  std::string text = std::move(home_words);
  if (registry_error) {
    text += " — and " + *registry_error + ", so no membership's daemon was asked";
  } else if (!outcomes.empty()) {
    std::size_t stopping = 0;
    for (const auto& outcome : outcomes) {
      if (outcome.value("stopped", false)) ++stopping;
    }
    text += " — every membership's daemon was asked anyway: " + std::to_string(stopping) + " of " +
            std::to_string(outcomes.size()) + " stopping";
  }
  return text + hub_stop_words(hub);
}

}  // namespace

json::Value stop_hub_unit(std::string_view unit) {
  ChildSpec child_spec;
  child_spec.program = "systemctl";
  child_spec.args = {"--user", "stop", std::string(unit)};
  child_spec.capture_limit = stderr_capture;
  auto run = run_child(child_spec);
  Value outcome{{"unit", unit}};
  if (!run) {
    outcome["state"] = "refused";
    outcome["error"] = run.error();
  } else if (run->exited && run->exit_code == 0) {
    outcome["state"] = "stopped";
    outcome["error"] = nullptr;
  } else if (run->exited && run->exit_code == unit_not_loaded) {
    outcome["state"] = "not-loaded";
    outcome["error"] = nullptr;
  } else {
    outcome["state"] = "refused";
    outcome["error"] = std::string(trim_white_space(bounded_output(run->err)));
  }
  return outcome;
}

json::Value hub_stop_receipt(json::Value unit_outcomes) {
  Value error = nullptr;
  for (const auto& outcome : unit_outcomes) {
    auto state = outcome.find("state");
    if (state == outcome.end() || *state != "refused") continue;
    error = text_or(outcome, "unit", "?").get<std::string>() + ": " +
            text_or(outcome, "error", "?").get<std::string>();
    break;
  }
  const bool stopped = error.is_null();
  return Value{{"error", std::move(error)},
               {"schemaVersion", hub_stop_schema},
               {"stopped", stopped},
               {"units", std::move(unit_outcomes)}};
}

std::string hub_stop_words(const json::Value& hub) {
  if (hub.is_null()) return {};
  if (hub.is_object()) {
    auto stopped = hub.find("stopped");
    if (stopped != hub.end() && stopped->is_boolean() && stopped->get<bool>()) {
      return " — this machine's hub and its database stopped too";
    }
  }
  return " — this machine's hub and its database did not all stop (" +
         text_or(hub, "error", "no reason was given").get<std::string>() + ")";
}

bool home_daemon_stopping(const json::Value& answer) {
  if (!answer.is_object()) return false;
  auto status = answer.find("status");
  return status != answer.end() && *status == "ok";
}

std::string daemon_refusal_words(const json::Value& answer) {
  std::string words = text_or(answer, "code", "unknown").get<std::string>();
  const Value cause = text_or(answer, "cause", "");
  if (!cause.get_ref<const std::string&>().empty()) {
    words += ": " + cause.get<std::string>();
  }
  return words;
}

Result<json::Value> stop_everything(const agent::DaemonLink& link) {
  // This machine's daemon first; whatever it says, everything else is still stopped.
  auto home = link.configured(agent::control_request("shutdown"), stop_daemon_timeout);

  std::optional<std::string> registry_error;
  Value outcomes = Value::array();
  if (auto registry = memberships::read_registry()) {
    outcomes = stop_memberships(registry->memberships, link);
  } else {
    registry_error = std::move(registry.error());
  }

  const Value hub = holds_the_pool() ? stop_hub() : Value(nullptr);

  if (home && home_daemon_stopping(*home)) {
    return Value{{"everyMembership", !registry_error.has_value()},
                 {"home", std::move(*home)},
                 {"hub", hub},
                 {"memberships", std::move(outcomes)},
                 {"registryError", registry_error ? Value(*registry_error) : Value(nullptr)}};
  }
  // A daemon that answered with a refusal is still running: that is a failed stop, not a
  // receipt, and the sentence says it refused rather than that it was silent.
  std::string home_words =
      home ? "the home daemon refused to stop (" + daemon_refusal_words(*home) + ")"
           : "the home daemon did not answer (" + home.error() + ")";
  return fail(failed_stop_words(std::move(home_words), outcomes, registry_error, hub));
}

json::Value tray_stop_payload(const Result<json::Value>& outcome) {
  if (outcome) return Value{{"receipt", *outcome}, {"stopped", true}};
  return Value{{"error", outcome.error()}, {"stopped", false}};
}

std::string tray_stop_tooltip(const json::Value& payload) {
  auto stopped = payload.find("stopped");
  if (stopped != payload.end() && stopped->is_boolean() && stopped->get<bool>()) {
    Value hub = nullptr;
    auto receipt = payload.find("receipt");
    if (receipt != payload.end() && receipt->is_object()) hub = receipt->value("hub", Value());
    return "Wendlefax stopped on this machine" + hub_stop_words(hub);
  }
  return "Wendlefax's stop: " +
         text_or(payload, "error", "the daemon did not answer").get<std::string>();
}

void run_tray_stop(BusyFlagHold claim, AppServices& services, const agent::DaemonLink& link) {
  try {
    Result<Value> outcome = fail("");
    try {
      outcome = stop_everything(link);
    } catch (...) {
      log_swallowed("tray stop: the stop");
      // The stop itself broke off: reported like any failed stop, so the person still learns
      // that it did not finish.
      outcome = fail("stop_failed: " + detail::lost_worker_reason(std::current_exception()));
    }
    const Value payload = tray_stop_payload(outcome);
    services.say_in_the_tray(tray_stop_tooltip(payload));
    services.emit_to_main("stopped-from-the-tray", payload);
    services.open_main_window();
  } catch (...) {
    log_swallowed("tray stop: reporting the stop");
    // Nothing may escape a thread of its own; the claim still ends below.
  }
  claim.release();
}

bool stop_everything_from_the_tray(AppServices& services) {
  auto claim = BusyFlagHold::take(STOP_IN_FLIGHT);
  if (!claim) {
    services.open_main_window();
    return false;
  }
  auto refused = TaskRuntime::shared().spawn([claim = std::move(*claim), &services]() mutable {
    run_tray_stop(std::move(claim), services);
  });
  // No thread could be started: the claim went with the refused job, so the flag is clear
  // again once it is dropped and the next click may try once more.
  return !refused;
}

}  // namespace wf::shell
