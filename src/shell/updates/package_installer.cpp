/*
 * Installs a package file through pkexec and apt-get, then restarts the user services that were
 * running and that the package did not restart itself. The units are read before and after the
 * install, restart_plan compares the two readings, and its steps run in order through systemctl.
 * The readings, the plan's outcomes and the staged path then make up the answer. A failed restart
 * is reported inside that answer and does not turn the install into an error.
 */
#include "shell/updates/package_installer.hpp"

#include <algorithm>
#include <initializer_list>

#include "core/white_space.hpp"
#include "core/child_process.hpp"
#include "core/utf8_text.hpp"
#include "core/white_space.hpp"

namespace wf::shell {

namespace {

// Positions in a UnitRuns, which is filled in the order of package_units. The two orders must
// agree, or the plan would act on the wrong unit.
constexpr std::size_t hub_database_at = 0;
constexpr std::size_t hub_at = 1;
constexpr std::size_t agent_at = 2;

std::string trimmed(std::string_view text) {
  return std::string(trim_white_space(text));
}

// Standard error of a child as the answers quote it: bounded text without the white space
// around it.
std::string error_words(const ChildOutcome& outcome) {
  return trimmed(bounded_output(outcome.err));
}

// Runs `systemctl --user <args...>`; systemctl is looked up on PATH, as the person's own
// session would find it.
Result<ChildOutcome> systemctl(std::initializer_list<std::string_view> args) {
  ChildSpec child_spec;
  child_spec.program = "systemctl";
  child_spec.args.emplace_back("--user");
  for (auto a : args) child_spec.args.emplace_back(a);
  return run_child(child_spec);
}

// The first error among the outcomes of the named units, in the order the actions ran.
json::Value first_error(const std::vector<RestartOutcome>& outcomes,
                        std::initializer_list<std::string_view> units) {
  for (const auto& outcome : outcomes) {
    if (!outcome.error) continue;
    if (std::find(units.begin(), units.end(), outcome.unit) == units.end()) continue;
    return *outcome.error;
  }
  // Null means that no step for these units failed, which is also the result when none was
  // planned.
  return nullptr;
}

}  // namespace

// Takes the two keys in any order and skips other lines; a missing key leaves its field at the
// default. "ActiveState=active" sets active to true, while "ActiveState=activating" sets it to
// false.
UnitSnapshot parse_unit_show(std::string_view output) {
  UnitSnapshot snapshot;
  // Owns the characters that rest and line point into, so it has to outlive the loop.
  const std::string text = utf8_lossy(output);
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline must empty rest here: npos + 1 wraps to 0, and the same line
    // would be read for ever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    constexpr std::string_view active_key = "ActiveState=";
    constexpr std::string_view invocation_key = "InvocationID=";
    if (line.starts_with(active_key)) {
      snapshot.active = trim_white_space(line.substr(active_key.size())) == "active";
    } else if (line.starts_with(invocation_key)) {
      snapshot.invocation = trimmed(line.substr(invocation_key.size()));
    }
  }
  return snapshot;
}

UnitRuns linux_unit_runs() {
  UnitRuns runs;
  for (std::size_t i = 0; i < package_units.size(); ++i) {
    auto ran = systemctl({"show", "--property=ActiveState,InvocationID", package_units[i]});
    // A unit that cannot be read keeps its default snapshot, and the others are still asked.
    if (ran && ran->success()) runs[i] = parse_unit_show(ran->out);
  }
  return runs;
}

// systemd gives a unit a new invocation ID each time it starts. Active with "a1" before and "b2"
// after means restarted; "a1" both times means the old process still runs. An empty ID afterwards
// proves nothing and counts as not restarted.
bool restarted_by_package(const UnitSnapshot& before, const UnitSnapshot& after) {
  return after.active && !after.invocation.empty() && after.invocation != before.invocation;
}

std::vector<RestartAction> restart_plan(const UnitRuns& before, const UnitRuns& after) {
  auto needs_restart = [&](std::size_t i) {
    // A unit that was not active before is left alone. One that was active and is now down does
    // need the restart, since restarted_by_package requires it to be active afterwards.
    return before[i].active && !restarted_by_package(before[i], after[i]);
  };
  const bool database = needs_restart(hub_database_at);
  // The hub keeps its database connections open, so it goes down while its database
  // restarts, and comes back afterwards.
  const bool stop_hub = needs_restart(hub_at) || (database && after[hub_at].active);
  std::vector<RestartAction> plan;
  if (stop_hub) plan.push_back({"stop", std::string(hub_unit)});
  if (database) plan.push_back({"restart", std::string(hub_database_unit)});
  // Tied to the same condition as the stop, so a plan that takes the hub down also brings it back.
  if (stop_hub) plan.push_back({"start", std::string(hub_unit)});
  if (needs_restart(agent_at)) plan.push_back({"restart", std::string(agent_unit)});
  return plan;
}

json::Value linux_install_answer(const UnitRuns& before, const UnitRuns& after,
                                 const std::vector<RestartOutcome>& outcomes,
                                 std::string_view path) {
  json::Value restarted = json::Value::array();
  for (std::size_t i = 0; i < package_units.size(); ++i) {
    if (restarted_by_package(before[i], after[i])) restarted.push_back(package_units[i]);
  }
  json::Value restarts = json::Value::array();
  for (const auto& outcome : outcomes) {
    restarts.push_back({{"unit", outcome.unit},
                        {"action", outcome.action},
                        {"error", outcome.error ? json::Value(*outcome.error) : json::Value()}});
  }
  // Database failures count against the hub: if the database restart fails but the hub starts,
  // hubRestarted is still false.
  json::Value hub_error = first_error(outcomes, {hub_unit, hub_database_unit});
  json::Value daemon_error = first_error(outcomes, {agent_unit});
  // Null when the hub was not active before. Otherwise true means that no step failed, including
  // when the package did the restart and no step was needed.
  json::Value hub_restarted = before[hub_at].active ? json::Value(hub_error.is_null()) : nullptr;
  json::Value daemon_restarted =
      before[agent_at].active ? json::Value(daemon_error.is_null()) : nullptr;
  return json::Value{
      {"appliesVia", "installer-with-owner-present"},
      {"daemonRestartError", std::move(daemon_error)},
      {"daemonRestarted", std::move(daemon_restarted)},
      {"hubRestartError", std::move(hub_error)},
      {"hubRestarted", std::move(hub_restarted)},
      {"installer", "apt"},
      {"path", utf8_lossy(path)},
      {"restartedByPackage", std::move(restarted)},
      {"restarts", std::move(restarts)},
      {"status", "installed"},
  };
}

Result<json::Value> run_package_installer(const InstallFiles& files, const Programs& programs) {
  // Must be read before the install, because afterwards the old invocation IDs can no longer be
  // had.
  const UnitRuns before = linux_unit_runs();

  ChildSpec install;
  install.program = programs.pkexec;
  install.args = {programs.apt_get, "install", "--yes", files.file};
  auto ran = run_child(install);
  if (!ran) {
    return fail("package_update_install_failed: pkexec could not start (" + ran.error() + ")");
  }
  // pkexec itself uses 126 for a dismissed prompt and 127 for a missing authorisation, so both are
  // sorted out before the general failure, which speaks of apt.
  if (ran->exited && ran->exit_code == 126) {
    return fail(
        "package_update_install_declined: the password prompt was dismissed; nothing was "
        "installed");
  }
  if (ran->exited && ran->exit_code == 127) {
    return fail(
        "package_update_install_refused_by_polkit: no one could be asked for the password, or "
        "this account may not install packages; nothing was installed — in a terminal: sudo apt "
        "install " +
        files.staged);
  }
  if (!ran->success()) {
    const std::string status = ran->exited ? std::to_string(ran->exit_code) : "a signal";
    return fail("package_update_install_failed: apt answered " + status + " — " +
                error_words(*ran));
  }

  // Read before any step below runs, so that new invocation IDs are not those of our own restarts.
  const UnitRuns after = linux_unit_runs();
  std::vector<RestartOutcome> outcomes;
  for (const auto& step : restart_plan(before, after)) {
    RestartOutcome outcome{step.unit, step.action, std::nullopt};
    // A failed step does not end the loop: after a failed database restart the hub's start is
    // still tried, so the hub is not left down for want of an attempt.
    auto done = systemctl({step.action, step.unit});
    if (!done) {
      outcome.error = done.error();
    } else if (!done->success()) {
      // The error is set even when standard error was empty, and an empty text still counts as a
      // failure in the answer.
      outcome.error = error_words(*done);
    }
    outcomes.push_back(std::move(outcome));
  }
  return linux_install_answer(before, after, outcomes, files.staged);
}

}  // namespace wf::shell
