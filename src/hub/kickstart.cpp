#include "hub/kickstart.hpp"

#include <cstdlib>
#include <future>
#include <string>
#include <system_error>
#include <utility>

#include "config/pool_record.hpp"
#include "core/busy_flags.hpp"
#include "core/white_space.hpp"
#include "core/child_process.hpp"
#include "core/task_runtime.hpp"
#include "core/white_space.hpp"

namespace wf::hub {
namespace {

struct ServiceRow {
  std::string_view unit;
  std::string_view verb;
  std::string_view action;  // the receipt's words for what was asked
};

constexpr ServiceRow service_table[] = {
    {kickstart_database_unit, "start", "start-if-stopped"},
    {kickstart_hub_unit, "restart", "restart"},
};

// Standard error beyond this is read and dropped; the words keep at most the bounded text.
constexpr std::size_t error_capture = 4 * bounded_output_limit;

std::string refused(std::string_view unit, std::string_view words) {
  std::string text(kickstart_refused);
  text += unit;
  text += ": ";
  text += words;
  return text;
}

Result<json::Value> run_row(const ServiceRow& row) {
  ChildSpec child;
  child.program = "systemctl";
  child.args = {"--user", std::string(row.verb), std::string(row.unit)};
  child.capture_limit = error_capture;
  auto run = run_child(child);
  if (!run) return fail(refused(row.unit, run.error()));
  // A non-zero code and a signal alike are a refusal; only a clean exit reaches the receipt.
  if (!run->success()) {
    return fail(refused(row.unit, trim_white_space(bounded_output(run->err))));
  }
  return json::Value{{"action", row.action}, {"exitCode", 0}, {"label", row.unit}};
}

bool is_hub_view(const json::Value& view) {
  if (!view.is_object()) return false;
  auto is_hub = view.find("isHub");
  return is_hub != view.end() && is_hub->is_boolean() && is_hub->get<bool>();
}

}  // namespace

KickstartInFlight& kickstart_in_flight() {
  static KickstartInFlight inflight;
  return inflight;
}

Result<json::Value> kickstart_units(const std::filesystem::path& home) {
  const auto unit_dir = home / ".config" / "systemd" / "user";
  for (const auto& row : service_table) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(unit_dir / row.unit, ec)) {
      return fail(std::string(kickstart_unit_absent) + std::string(row.unit));
    }
  }
  json::Value units = json::Value::array();
  for (const auto& row : service_table) {
    auto unit = run_row(row);
    if (!unit) return fail(std::move(unit.error()));
    units.push_back(std::move(*unit));
  }
  return json::Value{{"schemaVersion", kickstart_schema},
                     {"status", "kickstarted"},
                     {"units", std::move(units)},
                     {"waitedForReady", false}};
}

Result<json::Value> hub_kickstart(KickstartInFlight& inflight) {
  if (!is_hub_view(pool_record_view())) return fail(std::string(kickstart_not_a_created_pool));
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return fail(std::string(kickstart_uid_unknown));
  auto claim = BusyFlagHold::take(inflight.flag);
  if (!claim) return fail(std::string(kickstart_busy));

  // The claim travels with the work and ends when the work ends (or is dropped unstarted), so
  // the flag is clear before this waiter sees the outcome, whatever the outcome.
  std::promise<Result<json::Value>> promise;
  auto outcome = promise.get_future();
  TaskRuntime::shared().spawn_blocking([claim = std::move(*claim), promise = std::move(promise),
                                        home = std::filesystem::path(home)]() mutable {
    try {
      auto result = kickstart_units(home);
      claim.release();
      promise.set_value(std::move(result));
    } catch (...) {
      claim.release();
      promise.set_exception(std::current_exception());
    }
  });
  try {
    return outcome.get();
  } catch (...) {
    log_swallowed("kickstart: the worker");
    return fail(std::string(kickstart_refused) +
                detail::lost_worker_reason(std::current_exception()));
  }
}

}  // namespace wf::hub
