// UTC time text from seconds since the epoch and from clock readings.

#include <gtest/gtest.h>

#include <regex>

#include "core/time_text.hpp"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

TEST(UtcText, CivilDatesFromSeconds) {
  // The type of `seconds` is unsigned, so this table cannot hold a moment before 1970; the clock
  // readings in the next test cover those.
  struct Case {
    std::uint64_t seconds;
    const char* text;
  };
  // Several rows stand one second apart to catch a day count that is off by one: 31535999 is 365 *
  // 86400 - 1, the last second of 1970, and 31536000 opens 1971. The year is not held to four
  // digits, so 9999 is followed by 10000.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {59, "1970-01-01T00:00:59Z"},
      {3600 + 60 + 1, "1970-01-01T01:01:01Z"},
      {86399, "1970-01-01T23:59:59Z"},
      {86400, "1970-01-02T00:00:00Z"},
      {31535999, "1970-12-31T23:59:59Z"},
      {31536000, "1971-01-01T00:00:00Z"},
      // 2000 is a leap year (divisible by 400) ...
      {951782399, "2000-02-28T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {951868800, "2000-03-01T00:00:00Z"},
      // ... 2100 is not (divisible by 100, not by 400), like 1900 before it ...
      {4107542399, "2100-02-28T23:59:59Z"},
      {4107542400, "2100-03-01T00:00:00Z"},
      // ... and 2400 is again.
      {13574563200, "2400-02-29T00:00:00Z"},
      {1709164800, "2024-02-29T00:00:00Z"},
      {1700000000, "2023-11-14T22:13:20Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wf::utc_text(c.seconds), c.text) << c.seconds;
  }
}

TEST(UtcText, ClockReadingsDropFractionsAndStopAtTheEpoch) {
  struct Case {
    system_clock::time_point when;
    const char* text;
  };
  const system_clock::time_point epoch{};
  // Fractions are cut, not rounded: 86399.999 s stays at 23:59:59 instead of becoming the next
  // day. A reading before the epoch, by 1 ms or by 365 days, gives the epoch's own text.
  const Case cases[] = {
      {epoch, "1970-01-01T00:00:00Z"},
      {epoch + milliseconds(999), "1970-01-01T00:00:00Z"},
      {epoch + seconds(86399) + milliseconds(999), "1970-01-01T23:59:59Z"},
      {epoch + seconds(951868799) + milliseconds(999), "2000-02-29T23:59:59Z"},
      {epoch - milliseconds(1), "1970-01-01T00:00:00Z"},
      {epoch - seconds(86400 * 365), "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wf::utc_text(c.when), c.text);
  }
}

TEST(ChronoNow, IsTheClockReadingAsText) {
  // The two outer readings bracket chrono_now(), so no fixed clock is needed. All three may fall
  // in the same second, hence the comparisons that allow equality.
  const std::string before = wf::utc_text(system_clock::now());
  const std::string now = wf::chrono_now();
  const std::string after = wf::utc_text(system_clock::now());
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)"))) << now;
  // Texts of one length order like the times they show.
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
