#pragma once
// Stopping everything this machine runs for its pools: this machine's agent daemon, the daemon
// of every membership and, where this machine holds a pool of its own, the hub's two user
// services. The stop never gives up half-way: every step runs whatever the earlier ones gave,
// and the outcome is a receipt, or one sentence saying what happened when this machine's own
// daemon did not stop.
//
// The callers (the tray's stop item, control_shutdown, app_quit) keep two stops from
// overlapping with STOP_IN_FLIGHT; stop_everything itself takes no lock.

#include <array>
#include <string>
#include <string_view>

#include "agent/daemon_link.hpp"
#include "core/app_services.hpp"
#include "core/busy_flags.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::shell {

inline constexpr std::string_view hub_stop_schema = "zelph.hub-stop/1";

// The hub's user services, stopped in this order: the hub before its database.
inline constexpr std::array<std::string_view, 2> hub_stop_units = {
    "wendlefax-hub.service", "wendlefax-hub-postgres.service"};

// Every daemon is given this long to answer "shutdown".
inline constexpr agent::Timeout stop_daemon_timeout = agent::Timeout::secs(5);

// Runs `systemctl --user stop <unit>` (systemctl found on PATH, no time limit) and judges it:
// {error, state, unit} with state "stopped" (exit 0), "not-loaded" (exit 5) or "refused"
// (anything else, with the trimmed standard error, or the system's words when systemctl could
// not run).
json::Value stop_hub_unit(std::string_view unit);

// The hub receipt of the unit outcomes: {error, schemaVersion, stopped, units}; error names the
// first refused unit ("<unit>: <words>") and stopped is true when none refused.
json::Value hub_stop_receipt(json::Value unit_outcomes);

// The clause that tells what became of the hub, for a receipt's `hub` value: empty for null
// (no pool here); the words that the hub and its database stopped too when its `stopped` is
// true; otherwise the words that they did not all stop, with its `error` or "no reason was
// given".
std::string hub_stop_words(const json::Value& hub);

// Whether this machine's daemon's answer to "shutdown" says it is stopping: an object whose
// `status` is "ok". Anything else is a refusal, and the stop failed.
bool home_daemon_stopping(const json::Value& answer);

// The words of a refusal: the answer's text `code` (or "unknown"), then ": " and its text
// `cause` when it gives one.
std::string daemon_refusal_words(const json::Value& answer);

// The stop itself: blocking, up to 5 s per daemon asked plus what systemctl takes. Gives the
// stop receipt {everyMembership, home, hub, memberships, registryError}, or the failure
// sentence when this machine's daemon did not answer or refused to stop.
Result<json::Value> stop_everything(const agent::DaemonLink& link = agent::DaemonLink::live());

// The tray's "Stop everything now". Called on the main thread by the tray's menu handler.
// Claims STOP_IN_FLIGHT; when another stop holds it, only brings the main window forward (that
// stop reports when it ends) and answers false. Otherwise starts a detached thread that runs
// run_tray_stop with the claim and answers true.
bool stop_everything_from_the_tray(AppServices& services);

// The tray stop's thread body, on the thread that calls it: runs the stop, sets the tray's
// tooltip, emits "stopped-from-the-tray" to the main window, brings that window forward, then
// ends the claim. The claim ends however the body ends. The services must outlive the thread.
void run_tray_stop(BusyFlagHold claim, AppServices& services,
                   const agent::DaemonLink& link = agent::DaemonLink::live());

// The "stopped-from-the-tray" payload: {receipt, stopped: true} after a stop that finished,
// {error, stopped: false} after one that failed.
json::Value tray_stop_payload(const Result<json::Value>& outcome);

// The tray tooltip that reports a stop, from its payload.
std::string tray_stop_tooltip(const json::Value& payload);

}  // namespace wf::shell
