#pragma once
// The pool ceremony guard. Every ceremony (pool creation, joining, activation, deactivation,
// the start of six digits, autostart changes and the guarded machine policy write) takes it
// first and keeps it to its last step: one ceremony at a time in this process, and none once
// another copy of the application holds the lock file.

#include <string_view>

#include "core/busy_flags.hpp"
#include "core/result.hpp"

namespace wf {

inline constexpr std::string_view pool_ceremony_busy =
    "pool_ceremony_busy: another create, join, activation, deactivation or start of six digits "
    "is running on this machine; wait for it to finish";
inline constexpr std::string_view pool_ceremony_not_sole =
    "pool_ceremony_not_sole: the lock file of this app was replaced and another Wendlefax "
    "already holds it, so this copy is no longer the only one; quit this copy and use the "
    "running app";

// While a guard exists POOL_CEREMONY_IN_FLIGHT is true; it turns false when the guard ends,
// however the ceremony ends. The guard may be moved to, and end on, another thread. A command
// ends its guard before it answers: the page may start the next ceremony as soon as it reads
// the answer, and a guard still alive then would refuse it as busy.
class PoolCeremony {
 public:
  // The guard, or one of the two refusals above, which the caller answers unchanged.
  [[nodiscard]] static Result<PoolCeremony> begin();

  PoolCeremony(PoolCeremony&&) noexcept = default;
  PoolCeremony& operator=(PoolCeremony&&) noexcept = default;
  PoolCeremony(const PoolCeremony&) = delete;
  PoolCeremony& operator=(const PoolCeremony&) = delete;
  ~PoolCeremony() = default;

 private:
  explicit PoolCeremony(BusyFlagHold hold) : m_hold(std::move(hold)) {}
  BusyFlagHold m_hold;
};

}  // namespace wf
