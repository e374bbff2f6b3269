#pragma once
// The Home lifecycle: taking this device out of its home pool ("leave") or wiping the local data
// ("forget"). A prepare step answers a plan to review, a run step carries out a reviewed plan
// inside a pool ceremony. This platform has no verified stop adapter yet, so prepare answers
// that the action is unsupported and run always refuses; the plan's record is read strictly
// all the same, so a page that hands back something else is refused before any ceremony.

#include <cstdint>
#include <string>
#include <string_view>

#include "config/setup_target.hpp"
#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::home_leave {

struct Worker {
  std::uint32_t pid = 0;
  std::string started;

  static constexpr auto fields = rec::table<Worker>(
      "Worker", rec::field("pid", &Worker::pid), rec::field("started", &Worker::started));
};

struct Plan {
  setup_target::Target target;
  json::Value scope;
  std::string executable;
  std::uint32_t uid = 0;
  Worker worker;

  static constexpr auto fields = rec::table<Plan>(
      "Plan", rec::field("target", &Plan::target), rec::field("scope", &Plan::scope),
      rec::field("executable", &Plan::executable), rec::field("uid", &Plan::uid),
      rec::field("worker", &Plan::worker));
};

struct PrepareArgs {
  std::string action;

  static constexpr auto fields =
      rec::table<PrepareArgs>("PrepareArgs", rec::field("action", &PrepareArgs::action));
};

struct RunArgs {
  Plan plan;
  bool confirmed = false;

  static constexpr auto fields = rec::table<RunArgs>(
      "RunArgs", rec::field("plan", &RunArgs::plan), rec::field("confirmed", &RunArgs::confirmed));
};

inline constexpr std::string_view leave_unsupported =
    "Home Leave needs a verified stop adapter for this platform. The app has not revoked or "
    "removed anything. The first supported adapter is the packaged Mac Home worker.";
inline constexpr std::string_view forget_unsupported =
    "Forget is not available in the app yet. Existing cleanup tools affect all local "
    "memberships and hub data; Windows has no complete per-user Forget tool. Nothing was "
    "removed.";
inline constexpr std::string_view action_unsupported =
    "This lifecycle action is unsupported. Nothing was changed.";

// {reason, status "unsupported"}.
json::Value prepare(std::string_view action);

// Always one refusal on this platform, the pool ceremony's own when another one runs.
Result<json::Value> run(const RunArgs& args);

}  // namespace wf::home_leave
