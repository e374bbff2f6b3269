#include "core/time_text.hpp"

#include <cstdio>

namespace wf {

std::string utc_text(std::uint64_t seconds_since_epoch) {
  const std::uint64_t days = seconds_since_epoch / 86400;
  const std::uint64_t second_of_day = seconds_since_epoch % 86400;
  const std::uint64_t hour = second_of_day / 3600;
  const std::uint64_t minute = (second_of_day % 3600) / 60;
  const std::uint64_t second = second_of_day % 60;

  // Civil date from a day count: shifting by 719,468 days makes day 0 fall on 0000-03-01, so
  // that the leap day is the last day of each shifted year and eras of 400 years (146,097
  // days) repeat exactly. Day counts here are never negative, so unsigned arithmetic holds.
  const std::uint64_t z = days + 719468;
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - era * 146097;
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);

  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%04llu-%02llu-%02lluT%02llu:%02llu:%02lluZ",
                              static_cast<unsigned long long>(year),
                              static_cast<unsigned long long>(month),
                              static_cast<unsigned long long>(day),
                              static_cast<unsigned long long>(hour),
                              static_cast<unsigned long long>(minute),
                              static_cast<unsigned long long>(second));
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string utc_text(std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  if (since.count() <= 0) return utc_text(std::uint64_t{0});
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return utc_text(static_cast<std::uint64_t>(seconds));
}

std::string chrono_now() { return utc_text(std::chrono::system_clock::now()); }

}  // namespace wf
