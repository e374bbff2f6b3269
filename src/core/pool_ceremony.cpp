#include "core/pool_ceremony.hpp"

#include <sys/stat.h>

#include <variant>

#include "core/app_lock.hpp"

namespace wf {

namespace {

// Whether the file open in the held lock is still the file at its path (following symbolic
// links). A failure to read either side counts as a changed file.
bool still_the_held_file(const app_lock::Held& held) {
  struct stat open_file {};
  struct stat at_path {};
  if (::fstat(held.fd(), &open_file) != 0) return false;
  if (::stat(held.path().c_str(), &at_path) != 0) return false;
  return open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino;
}

}  // namespace

Result<PoolCeremony> PoolCeremony::begin() {
  std::optional<BusyFlagHold> hold = BusyFlagHold::take(POOL_CEREMONY_IN_FLIGHT);
  // The flag was on: it belongs to the ceremony that runs, and stays on.
  if (!hold) return fail(std::string(pool_ceremony_busy));

  std::lock_guard lock(app_lock::HELD.mutex);
  // A copy without the one-app guard runs ceremonies under the one-at-a-time rule alone.
  if (!app_lock::HELD.lock || still_the_held_file(*app_lock::HELD.lock)) {
    return PoolCeremony(std::move(*hold));
  }

  // The lock file was replaced or removed: claim the path again, once, without waiting.
  app_lock::Claim again = app_lock::claim(app_lock::HELD.lock->path(), 0);
  if (auto* held = std::get_if<app_lock::Held>(&again)) {
    // Closes the old descriptor; later ceremonies compare against the new file.
    app_lock::HELD.lock = std::move(*held);
  } else if (std::holds_alternative<app_lock::HeldElsewhere>(again)) {
    hold->release();
    return fail(std::string(pool_ceremony_not_sole));
  }
  // Any other failure to claim lets the ceremony run, as in a copy without the guard.
  return PoolCeremony(std::move(*hold));
}

}  // namespace wf
