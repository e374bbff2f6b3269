#include "shell/stop/stop_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/busy_flags.hpp"
#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "shell/stop/stop_everything.hpp"
#include "shell/tray/close_notice.hpp"

namespace wf::shell::handlers {

namespace {

// What the stop's blocking work hands back: the receipt or the stop's own failure words. Kept
// apart from the failure of the work itself (run_blocking's "stop_failed: ..."), which app_quit
// must never take for a stop that failed in words the person could confirm.
struct StopOutcome {
  Result<json::Value> result;
};

// Runs the stop on a blocking worker and waits for it. The claim goes with the work, which
// ends it as soon as stop_everything has finished, before this waiter sees the outcome, and
// also when the work breaks off or is dropped unstarted.
Result<StopOutcome> run_stop(BusyFlagHold claim) {
  return run_blocking("stop", [claim = std::move(claim)]() mutable {
    struct EndClaim {
      BusyFlagHold& claim;
      ~EndClaim() { claim.release(); }
    } end_claim{claim};
    return StopOutcome{stop_everything()};
  });
}

bool something_else_busy() {
  return POOL_CEREMONY_IN_FLIGHT.load() || PACKAGE_INSTALL_IN_FLIGHT.load() ||
         kickstart_in_flight_now();
}

}  // namespace

void control_shutdown(PageCall&& call) {
  auto claim = BusyFlagHold::take(STOP_IN_FLIGHT);
  if (!claim) return call.reply.error(std::string(stop_busy_text));
  auto outcome = run_stop(std::move(*claim));
  if (!outcome) return call.reply.error(std::move(outcome.error()));
  call.reply.answer(std::move(outcome->result));
}

void app_quit(PageCall&& call, AppQuitArgs&& args) {

  auto claim = BusyFlagHold::take(STOP_IN_FLIGHT);
  if (!claim) return call.reply.error(std::string(stop_busy_text));
  if (something_else_busy()) {
    // The claim ends before the refusal is answered: the page may try again at once.
    claim->release();
    return call.reply.error(std::string(app_busy_text));
  }

  auto outcome = run_stop(std::move(*claim));
  // The work itself broke off: whatever `anyway` says, the application stays.
  if (!outcome) return call.reply.error(std::move(outcome.error()));

  json::Value answer;
  if (outcome->result) {
    answer = json::Value{{"receipt", std::move(*outcome->result)}, {"stopped", true}};
  } else {
    std::string& words = outcome->result.error();
    // Quitting after a failed stop needs the person's confirmation of these very words, or a
    // quit asked for whatever the words.
    const bool confirmed = args.anyway && (!args.shown || *args.shown == words);
    if (!confirmed) return call.reply.error(std::move(words));
    answer = json::Value{{"error", std::move(words)}, {"stopped", false}};
  }

  // Something may have started while the stop ran; the exit must not cut it short. The
  // daemons stay stopped.
  if (STOP_IN_FLIGHT.load() || something_else_busy()) {
    return call.reply.error(std::string(app_busy_text));
  }
  call.services->request_app_exit(0);
  call.reply.ok(std::move(answer));
}

}  // namespace wf::shell::handlers
