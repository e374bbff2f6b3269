#pragma once
// The process-wide busy flags. Each is swapped on by whoever starts the work (so of two
// starters exactly one sees it off) and cleared by a guard when that work ends, on every way
// out. The close decision and quitting read them to tell whether the application is busy.

#include <atomic>
#include <optional>
#include <utility>

namespace wf {

// A pool ceremony (create, join, activation, deactivation, six digits) is running; owned by
// PoolCeremony (pool_ceremony.hpp).
extern std::atomic<bool> POOL_CEREMONY_IN_FLIGHT;
// A stop of everything is running.
extern std::atomic<bool> STOP_IN_FLIGHT;
// A package installation is running.
extern std::atomic<bool> PACKAGE_INSTALL_IN_FLIGHT;

// True while a stop, a pool ceremony or a package install runs.
bool stop_ceremony_or_install_in_flight();

// Holds one busy flag: take() swaps the flag on and gives the hold, or nothing when the flag
// was already on (it then belongs to someone else and is left alone). The hold clears the
// flag when it ends. It may be moved to, and end on, another thread.
class BusyFlagHold {
 public:
  [[nodiscard]] static std::optional<BusyFlagHold> take(std::atomic<bool>& flag) {
    if (flag.exchange(true)) return std::nullopt;
    return BusyFlagHold(flag);
  }

  BusyFlagHold(BusyFlagHold&& other) noexcept : m_flag(std::exchange(other.m_flag, nullptr)) {}
  BusyFlagHold& operator=(BusyFlagHold&& other) noexcept {
    if (this != &other) {
      release();
      m_flag = std::exchange(other.m_flag, nullptr);
    }
    return *this;
  }
  BusyFlagHold(const BusyFlagHold&) = delete;
  BusyFlagHold& operator=(const BusyFlagHold&) = delete;
  ~BusyFlagHold() { release(); }

  // Clears the flag now rather than at the end of the hold's life.
  void release() noexcept {
    if (m_flag != nullptr) std::exchange(m_flag, nullptr)->store(false);
  }

 private:
  explicit BusyFlagHold(std::atomic<bool>& flag) : m_flag(&flag) {}
  std::atomic<bool>* m_flag;
};

}  // namespace wf
