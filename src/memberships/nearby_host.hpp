#pragma once
// The nearby host: on the machine that holds its pool's hub, the agent's `nearby-host` shows
// six digits with which a device on the same network joins the pool. The start mints a
// single-use join code, hands it to the child on its standard input and waits for the digits;
// two readers follow the child's standard output (its JSON status lines) and standard error;
// the stop closes the child's input and kills it when it does not end within 3 seconds.
//
// The join code is a secret: it reaches the child only on its standard input and is never
// logged or kept.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/child_process.hpp"
#include "core/json_text.hpp"
#include "core/poison_lock.hpp"
#include "core/result.hpp"
#include "core/unique_fd.hpp"
#include "hub/joined_devices.hpp"
#include "memberships/nearby_host_state.hpp"

namespace wf::memberships {

inline constexpr std::string_view nearby_record_unavailable =
    "the nearby host's record is unavailable";
inline constexpr std::string_view nearby_already_showing =
    "six digits are already showing; stop them first";

using SharedHostState = std::shared_ptr<PoisonLock<NearbyHostState>>;
using SharedHostChild = std::shared_ptr<PoisonLock<RunningChild>>;

// The current or last host that showed digits.
struct NearbyHost {
  std::string pool_id;
  SharedHostChild child;
  // The write end of the child's standard input, held while the host lives; the stop takes it
  // out and closes it, which asks the child to stop.
  UniqueFd stdin_pipe;
  SharedHostState host_state;
  // Every node of the roster read just before the join code was minted.
  std::set<std::string> known_nodes;
};

// The process-wide slot: empty until the first start that shows digits, then the last such
// host, final or not, until a later successful start replaces it.
using NearbyHostSlot = PoisonLock<std::optional<NearbyHost>>;
NearbyHostSlot& nearby_host_slot();

using NearbyNow = std::function<NearbyClock::time_point()>;

// The whole start: the state of a host that shows digits (status "hosting"), or the refusal.
// Takes the pool ceremony for its whole run. Blocking.
Result<json::Value> nearby_host_start(NearbyHostSlot& slot);

// The whole stop: {"status": "idle"} for an empty slot; else, once the host reached a final
// status (or was killed after 3 seconds and marked "stopped"), the state reading of
// nearby_reading.hpp at `now`. Blocking.
Result<json::Value> nearby_host_stop(NearbyHostSlot& slot, hub::JoinedDeviceRecord& joined,
                                     const NearbyNow& now);

}  // namespace wf::memberships
