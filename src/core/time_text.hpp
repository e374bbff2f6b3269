#pragma once
// UTC time text: YYYY-MM-DDTHH:MM:SSZ, whole seconds.

#include <chrono>
#include <cstdint>
#include <string>

namespace wf {

// The current time as UTC time text; a clock before 1970 counts as the epoch.
std::string chrono_now();
// The UTC time text of a number of seconds since 1970-01-01T00:00:00Z.
std::string utc_text(std::uint64_t seconds_since_epoch);
// The UTC time text of a point on the system clock: fractions of a second are dropped and a
// point before 1970 counts as the epoch. chrono_now() is this of the clock's current reading.
std::string utc_text(std::chrono::system_clock::time_point when);

}  // namespace wf
