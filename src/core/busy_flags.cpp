/*
 * Keeps three process-wide flags and reports whether at least one is set.
 */
#include "core/busy_flags.hpp"

namespace wf {

std::atomic<bool> POOL_CEREMONY_IN_FLIGHT{false};
std::atomic<bool> STOP_IN_FLIGHT{false};
std::atomic<bool> PACKAGE_INSTALL_IN_FLIGHT{false};

bool stop_ceremony_or_install_in_flight() {
  // Three separate loads, not one joint snapshot.
  return STOP_IN_FLIGHT.load() || POOL_CEREMONY_IN_FLIGHT.load() ||
         PACKAGE_INSTALL_IN_FLIGHT.load();
}

}  // namespace wf
