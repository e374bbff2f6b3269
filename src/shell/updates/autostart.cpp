#include "shell/updates/autostart.hpp"

#include <unistd.h>

#include <climits>
#include <exception>
#include <future>
#include <utility>

#include "core/white_space.hpp"
#include "config/app_config.hpp"
#include "core/failure_log.hpp"
#include "core/pool_ceremony.hpp"
#include "core/task_runtime.hpp"
#include "core/white_space.hpp"

namespace wf::shell {

namespace {

using setup_target::Target;

// This machine's target read now, checked against the one the person's choice was made for.
Status still_the_expected_target(const Target& expected) {
  auto current = setup_target::home_setup_target();
  if (!current) return fail(current.error());
  return Target::verify(expected, *current);
}

bool dry_run(const json::Value& receipt) {
  if (!receipt.is_object()) return false;
  auto status = receipt.find("status");
  return status != receipt.end() && status->is_string() && *status == "dry-run";
}

// Runs the tool on a blocking worker and waits for it, with no time limit. The worker first
// checks once more that the target has not changed since the command began. A worker lost to
// a failure, or dropped without running, is answered "could not run <tool>: <reason>".
Result<ChildOutcome> run_tool_on_worker(ChildSpec child_spec, Target expected, const std::string& tool) {
  const std::string prefix = "could not run " + tool + ": ";
  std::promise<Result<ChildOutcome>> promise;
  auto answer = promise.get_future();
  TaskRuntime::shared().spawn_blocking(
      [child_spec = std::move(child_spec), expected = std::move(expected), prefix,
       promise = std::move(promise)]() mutable {
        try {
          if (auto same = still_the_expected_target(expected); !same) {
            promise.set_value(fail(same.error()));
            return;
          }
          auto ran = run_child(child_spec);
          if (!ran) {
            promise.set_value(fail(prefix + ran.error()));
            return;
          }
          promise.set_value(std::move(*ran));
        } catch (...) {
          promise.set_exception(std::current_exception());
        }
      });
  try {
    return answer.get();
  } catch (...) {
    log_swallowed("autostart: the worker");
    return fail(prefix + detail::lost_worker_reason(std::current_exception()));
  }
}

}  // namespace

std::optional<std::string> running_executable() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  if (buffer.front() != '/') return std::nullopt;
  return buffer;
}

ChildSpec autostart_tool_command(const AutostartArgs& args,
                                 const std::optional<std::string>& executable) {
  const Target& target = args.expectedTarget;
  ChildSpec child_spec;
  child_spec.program = "/bin/sh";
  child_spec.args = {args.enabled ? target.activateTool : target.deactivateTool};
  if (args.enabled) {
    child_spec.env["ZELPH_CONTROL_PLANE_URL"] = target.hubUrl;
    child_spec.env["ZELPH_TLS_CA_PATH"] = target.caPath;
    child_spec.env["ZELPH_AGENT_STATE_PATH"] = target.statePath;
    child_spec.env["ZELPH_AGENT_CONTROL_SOCKET_PATH"] = target.socketPath;
    child_spec.env["ZELPH_LAN_ENABLED"] = args.lanEnabled ? "1" : "0";
    // When the system cannot tell where this program lives, the application sets nothing
    // here and the tool sees whatever the application itself inherited.
    if (executable) child_spec.env["ZELPH_TRAY_AUTOSTART_EXECUTABLE"] = *executable;
  }
  return child_spec;
}

Result<json::Value> read_tool_receipt(std::string_view out) {
  const std::string text = bounded_output(out);
  auto parsed = json::parse(trim_white_space(text));
  if (!parsed) return fail(std::string(no_receipt));
  return std::move(*parsed);
}

Result<json::Value> app_autostart_set(const AutostartArgs& args) {
  auto ceremony = PoolCeremony::begin();
  if (!ceremony) return fail(ceremony.error());

  if (auto same = still_the_expected_target(args.expectedTarget); !same) {
    return fail(same.error());
  }

  const Target& expected = args.expectedTarget;
  const std::string tool = args.enabled ? expected.activateTool : expected.deactivateTool;
  auto ran = run_tool_on_worker(autostart_tool_command(args, running_executable()), expected, tool);
  if (!ran) return fail(ran.error());

  // Whatever the tool reports, a change of target during its run means its work may have gone
  // to another installation than the one the person chose for; that is said first.
  if (auto same = still_the_expected_target(expected); !same) return fail(same.error());

  if (!ran->success()) {
    const std::string_view which =
        args.enabled ? "the activation tool refused: " : "the deactivation tool refused: ";
    return fail(std::string(which) + bounded_output(ran->err));
  }

  auto receipt = read_tool_receipt(ran->out);
  if (!receipt) return fail(receipt.error());

  if (!dry_run(*receipt)) {
    // The tool did its work; a configuration that cannot be written does not undo it, so the
    // answer stays the success answer. The failure is not dropped, though: it goes to the log,
    // where whoever wonders why the switch shows the old choice finds it.
    auto written = app_config::write_app_config([&](app_config::AppConfig& config) {
      app_config::set_autostart(config, args.enabled, args.lanEnabled);
    });
    if (!written) log_failure("autostart: the choice was not recorded", written.error());
  }
  return json::Value{
      {"enabled", args.enabled},
      {"lanEnabled", args.lanEnabled},
      {"receipt", std::move(*receipt)},
  };
}

}  // namespace wf::shell
