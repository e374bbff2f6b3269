/*
 * Answers the tray question from a record shared by callers and probe threads. A caller uses a
 * fresh record or claims the one probe slot, in_flight, then waits on a Channel of its own. The
 * worker writes the record first and the channel second, so a caller that gives up does not lose
 * the result for later ones. Shared pointers keep both alive for a worker that outlasts its
 * caller.
 */
#include "shell/tray/window_state.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "shell/tray/tray_host.hpp"

namespace wf::shell {

struct WindowTrayProbe::State {
  std::mutex lock;
  std::optional<std::pair<Clock::time_point, bool>> last;
  bool in_flight = false;
  std::uint64_t probes = 0;  // numbers the probes, so a late caller clears only its own
};

namespace {

struct Channel {
  std::mutex lock;
  std::condition_variable ready;
  std::optional<bool> answer;
};

}  // namespace

WindowTrayProbe::WindowTrayProbe(Options options)
    : m_options(std::move(options)), m_state(std::make_shared<State>()) {}

bool WindowTrayProbe::tray_host_present(TaskRuntime& runtime) {
  std::uint64_t mine = 0;
  {
    std::lock_guard lock(m_state->lock);
    if (m_state->in_flight) return false;
    if (m_state->last) {
      const auto age =
          std::chrono::duration_cast<std::chrono::seconds>(m_options.now() - m_state->last->first);
      // The age is cut to whole seconds: with fresh_for at 2, a record 1.9 seconds old counts as 1
      // and still answers.
      if (age < m_options.fresh_for) return m_state->last->second;
    }
    m_state->in_flight = true;
    mine = ++m_state->probes;
  }

  auto channel = std::make_shared<Channel>();
  auto refused = runtime.spawn_blocking(
      [state = m_state, channel, mine, probe = m_options.probe, now = m_options.now] {
        // Runs with no lock held, so other callers get their answer without waiting for the probe.
        const bool present = probe ? probe() : false;
        {
          std::lock_guard lock(state->lock);
          state->last = std::pair(now(), present);
          // If probe 1 was given up and probe 2 has started, probe 1 still updates the record but
          // leaves the slot to probe 2.
          if (state->probes == mine) state->in_flight = false;
        }
        std::lock_guard lock(channel->lock);
        channel->answer = present;
        channel->ready.notify_all();
      });
  // No worker will run to free the slot, and leaving it taken would answer false to every later
  // caller.
  if (refused) {
    std::lock_guard lock(m_state->lock);
    m_state->in_flight = false;
    return false;
  }

  const auto wait = m_options.wait;
  auto answer = run_blocking(runtime, "app_window_state", [channel, wait]() -> std::optional<bool> {
    std::unique_lock lock(channel->lock);
    // The predicate covers an answer that came before the wait began, and wake-ups without one.
    channel->ready.wait_for(lock, wait, [&] { return channel->answer.has_value(); });
    return channel->answer;
  });
  if (answer && answer->has_value()) return **answer;

  // Too slow: say "no tray host" for now. The probe thread's own answer, when it comes,
  // replaces this record; one that landed just after the wait ended is kept as it is.
  std::lock_guard lock(m_state->lock);
  if (m_state->in_flight && m_state->probes == mine) {
    m_state->in_flight = false;
    m_state->last = std::pair(m_options.now(), false);
  }
  return false;
}

WindowTrayProbe& window_tray_probe() {
  static WindowTrayProbe probe(WindowTrayProbe::Options{
      .probe = [] { return tray_icon_built() && registered_tray_host_on_bus(); },
      .now = [] { return WindowTrayProbe::Clock::now(); },
  });
  return probe;
}

json::Value window_state_answer(bool tray_host, std::optional<std::string> panel) {
  return json::Value{{"mode", tray_host ? "with-tray" : "window-only"},
                     {"panel", panel ? json::Value(std::move(*panel)) : json::Value(nullptr)}};
}

}  // namespace wf::shell
