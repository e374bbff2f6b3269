#pragma once
// Installing a checked package with the system's package manager behind the desktop's
// privilege prompt, then restarting the services that ran before the install and that the
// package's own scripts did not restart: the hub's database (with the hub stopped around it),
// the hub, and the agent daemon.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.hpp"
#include "core/programs.hpp"
#include "core/result.hpp"

namespace wf::shell {

inline constexpr std::string_view hub_database_unit = "wendlefax-hub-postgres.service";
inline constexpr std::string_view hub_unit = "wendlefax-hub.service";
inline constexpr std::string_view agent_unit = "wendlefax-agent.service";

// The user services an install may have to restart, in the order their snapshots are taken
// and listed.
inline constexpr std::array<std::string_view, 3> package_units = {hub_database_unit, hub_unit,
                                                                  agent_unit};

// What the service manager says of one unit: whether its active state is exactly "active",
// and its current invocation identifier (empty when none is reported).
struct UnitSnapshot {
  bool active = false;
  std::string invocation;
};

// One snapshot per unit of package_units, in that order.
using UnitRuns = std::array<UnitSnapshot, 3>;

// Reads the output of `systemctl --user show --property=ActiveState,InvocationID <unit>`.
UnitSnapshot parse_unit_show(std::string_view output);

// Asks the service manager (the program "systemctl" found on PATH) about every unit. A unit
// it cannot tell about reads as inactive with no invocation.
UnitRuns linux_unit_runs();

// Whether the package restarted the unit itself: active now under a new, non-empty
// invocation.
bool restarted_by_package(const UnitSnapshot& before, const UnitSnapshot& after);

struct RestartAction {
  std::string action;  // "stop", "restart" or "start"
  std::string unit;
  bool operator==(const RestartAction&) const = default;
};

// The actions an install calls for, in the order they run: the hub stopped around its
// database's restart (or for its own restart), the database restarted, the hub started again,
// then the agent restarted.
std::vector<RestartAction> restart_plan(const UnitRuns& before, const UnitRuns& after);

struct RestartOutcome {
  std::string unit;
  std::string action;
  std::optional<std::string> error;  // nothing when the action succeeded
};

// The install answer (keys sorted): appliesVia, daemonRestartError, daemonRestarted,
// hubRestartError, hubRestarted, installer, path, restartedByPackage, restarts, status.
json::Value linux_install_answer(const UnitRuns& before, const UnitRuns& after,
                                 const std::vector<RestartOutcome>& outcomes,
                                 std::string_view path);

// The package file the installer is given, and the path the person knows it by: the file the
// daemon staged. Answers and refusals name the staged path; the privileged installer only ever
// reads `file`.
struct InstallFiles {
  std::string file;
  std::string staged;
};

// Runs `<pkexec> <apt-get> install --yes <file>` and waits for it without a time limit (the
// prompt waits for the person), then restarts what needs it. Gives the install answer, or the
// refusal of the installer run. Blocking.
Result<json::Value> run_package_installer(const InstallFiles& files, const Programs& programs);

}  // namespace wf::shell
