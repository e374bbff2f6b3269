#pragma once
// The state of one nearby host (the agent's `nearby-host` showing six digits), the words of its
// standard output lines and how each line changes the state. Shared between the start that
// made it, the reader of the child's output, the stop and the state readings; each holds it
// behind its own lock (nearby_host.hpp).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.hpp"

namespace wf::memberships {

using NearbyClock = std::chrono::steady_clock;

struct NearbyHostState {
  std::string status = "starting";
  std::optional<std::string> digits;
  std::optional<std::string> expires_at;
  std::uint64_t failed_attempts = 0;
  std::optional<std::uint64_t> failure_budget;
  std::optional<std::string> words;
  // When the status became "delivered"; the minute in which a joined device is looked for
  // runs from here. Not part of the JSON form.
  std::optional<NearbyClock::time_point> delivered_at;

  // A state that cannot be read: empty status, no tries, nothing else.
  static NearbyHostState unreadable() {
    NearbyHostState state;
    state.status.clear();
    return state;
  }
};

// "delivered", "expired", "burned", "stopped" and "failed": the digits no longer work.
bool final_status(std::string_view status);

// Applies one line of the child's standard output (without its line feed) as the line
// protocol says; a line that means nothing leaves the state as it was.
void apply_host_line(NearbyHostState& state, std::string_view line, NearbyClock::time_point now);

// The six keys of the JSON form, absent values as null.
json::Value host_state_json(const NearbyHostState& state);

}  // namespace wf::memberships
