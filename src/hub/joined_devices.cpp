/*
 * Keeps the joined-device list behind one mutex and answers whether a device was seen within the
 * removal window. Once a change throws, m_broken stays set and both methods refuse from then on.
 */
#include "hub/joined_devices.hpp"

#include <algorithm>

#include "core/failure_log.hpp"

namespace wf::hub {

Status JoinedDeviceRecord::update(
    const std::function<void(std::vector<JoinedDevice>&)>& change) {
  // The lock is held while change runs and is not recursive: a change that calls back into this
  // record would deadlock.
  std::lock_guard lock(m_mutex);
  if (m_broken) return fail(std::string(joined_record_unavailable));
  try {
    change(m_entries);
  } catch (...) {
    log_swallowed("joined devices: changing the record");
    m_broken = true;
    return fail(std::string(joined_record_unavailable));
  }
  return {};
}

Result<bool> JoinedDeviceRecord::recently_joined(std::string_view node_id,
                                                 JoinedClock::time_point now) const {
  std::lock_guard lock(m_mutex);
  if (m_broken) return fail(std::string(joined_record_unavailable));
  return std::ranges::any_of(m_entries, [&](const JoinedDevice& entry) {
    if (entry.node_id != node_id) return false;
    // Seen at 100 s, an entry counts at 160 s but not at 161 s; at 95 s the age of -5 s becomes 0
    // and counts.
    const auto age = std::max(now - entry.seen_at, JoinedClock::duration::zero());
    return age <= joined_removal_window;
  });
}

JoinedDeviceRecord& nearby_joined() {
  // Built on the first call, and only once even when several threads arrive together.
  static JoinedDeviceRecord record;
  return record;
}

}  // namespace wf::hub
