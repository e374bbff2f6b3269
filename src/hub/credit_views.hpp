#pragma once
// The pool's credit ledger summary and one UTC day of its settled usage, a page of at most 50
// rows, grouped by service key (the pool report) or by the app a device reported (the app
// report). The hub's answers pass through as data; only the requests are checked here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::hub {

inline constexpr std::size_t daily_usage_limit = 1048576;

// {body, httpStatus, hubUrl, poolId}.
Result<json::Value> credits();

struct DailyUsageArgs {
  std::string poolId;
  std::string day;
  std::optional<std::string> cursor;
  std::optional<std::string> report;

  static constexpr auto fields = rec::table<DailyUsageArgs>(
      "DailyUsageArgs", rec::field("poolId", &DailyUsageArgs::poolId),
      rec::field("day", &DailyUsageArgs::day), rec::field("cursor", &DailyUsageArgs::cursor),
      rec::field("report", &DailyUsageArgs::report));
};

// {body, httpStatus, hubUrl, poolId}; the arguments are checked, in order, before anything is
// sent.
Result<json::Value> daily_usage(const DailyUsageArgs& args);

// "YYYY-MM-DD" naming a real day of the proleptic Gregorian calendar, year 0000 excluded.
bool is_utc_day(std::string_view day);

// 36 characters: lower-case hex digits with hyphens at 8, 13, 18 and 23.
bool is_canonical_uuid(std::string_view text);

}  // namespace wf::hub
