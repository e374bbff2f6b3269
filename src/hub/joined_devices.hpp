#pragma once
// The devices that joined this machine's pool through the six digits shown here, each with
// the monotonic instant at which this application first saw it admitted. The nearby host
// writes it; the removal of a just-joined device and its preview only read it, and offer
// themselves for 60 seconds after that instant.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace wf::hub {

using JoinedClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds joined_removal_window{60};

inline constexpr std::string_view joined_record_unavailable =
    "the joined-device record is unavailable";

struct JoinedDevice {
  std::string node_id;
  JoinedClock::time_point seen_at;
};

class JoinedDeviceRecord {
 public:
  // Runs `change` on the entries under the lock. A change that fails part-way (throws) may
  // have left the list half-written, so the record refuses every later use.
  Status update(const std::function<void(std::vector<JoinedDevice>&)>& change);

  // Whether an entry with exactly this id was seen at most 60 seconds before `now` (an instant
  // after `now` counts as no age at all). A broken record refuses.
  Result<bool> recently_joined(std::string_view node_id, JoinedClock::time_point now) const;

 private:
  mutable std::mutex m_mutex;
  std::vector<JoinedDevice> m_entries;
  bool m_broken = false;
};

// The application's one record.
JoinedDeviceRecord& nearby_joined();

}  // namespace wf::hub
