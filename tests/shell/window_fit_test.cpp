// Fitting and centring the main window on its monitor for its first showing.

#include "shell/tray/window_fit.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using wf::shell::fit_window;
using wf::shell::MonitorArea;
using wf::shell::PixelSize;
using wf::shell::screen_margin;

// The margin is 16 times the scale: 1.25 gives 20, and 1.03125 gives 16.5 and so 17.
TEST(ScreenMargin, SixteenPixelsPerScaleRoundedHalfAwayFromZero) {
  EXPECT_EQ(screen_margin(1.0), 16u);
  EXPECT_EQ(screen_margin(1.25), 20u);
  EXPECT_EQ(screen_margin(1.5), 24u);
  EXPECT_EQ(screen_margin(2.0), 32u);
  EXPECT_EQ(screen_margin(1.03125), 17u);  // 16.5 rounds up
  EXPECT_EQ(screen_margin(0.0), 0u);
  EXPECT_EQ(screen_margin(-3.0), 0u);
  EXPECT_EQ(screen_margin(std::numeric_limits<double>::quiet_NaN()), 0u);
  // 16e12 does not fit in 32 bits, and converting such a double directly would be undefined, so
  // the result is held at the maximum.
  EXPECT_EQ(screen_margin(1e12), std::numeric_limits<std::uint32_t>::max());
}

// The room is 1366 - 2 * 16 = 1334 by 768 - 32 = 736, which leaves 16 pixels on each side.
TEST(FitWindow, ALargeWindowIsShrunkInsideTheMarginAndCentred) {
  const auto fit = fit_window(MonitorArea{0, 0, 1366, 768, 1.0}, {1400, 1000}, {1400, 1000});
  ASSERT_TRUE(fit.inner_size);
  EXPECT_EQ(fit.inner_size->width, 1334u);
  EXPECT_EQ(fit.inner_size->height, 736u);
  EXPECT_EQ(fit.x, 16);
  EXPECT_EQ(fit.y, 16);
}

TEST(FitWindow, TheFrameIsKeptOutOfTheInnerSize) {
  // 10 pixels of frame across, 40 down; the second monitor sits to the right of the first.
  const auto fit = fit_window(MonitorArea{1920, 0, 1366, 768, 1.0}, {1400, 1000}, {1390, 960});
  // The room of 1334 by 736 is for the outer size, so the inner size is 1334 - 10 and 736 - 40.
  // Centring uses the outer size too, which keeps x at 16 past the monitor's left edge.
  ASSERT_TRUE(fit.inner_size);
  EXPECT_EQ(fit.inner_size->width, 1324u);
  EXPECT_EQ(fit.inner_size->height, 696u);
  EXPECT_EQ(fit.x, 1920 + 16);
  EXPECT_EQ(fit.y, 16);
}

// 1161 by 781 fits the room of 1248 by 992, so no new size is given. The outer width gives an
// offset of 119 / 2 = 59, where the inner one would give 60.
TEST(FitWindow, ASmallWindowIsOnlyCentred) {
  const auto fit = fit_window(MonitorArea{-1280, 100, 1280, 1024, 1.0}, {1161, 781}, {1160, 780});
  EXPECT_FALSE(fit.inner_size);
  EXPECT_EQ(fit.x, -1280 + (1280 - 1161) / 2);
  EXPECT_EQ(fit.y, 100 + (1024 - 781) / 2);
}

// The margin is 24, so the room is 2952 by 852: the width stays and only the height shrinks.
TEST(FitWindow, OnlyOneSideTooLargeStillFitsBoth) {
  const auto fit = fit_window(MonitorArea{0, 0, 3000, 900, 1.5}, {1740, 1170}, {1740, 1170});
  ASSERT_TRUE(fit.inner_size);
  EXPECT_EQ(fit.inner_size->width, 1740u);
  EXPECT_EQ(fit.inner_size->height, 900u - 48u);
  EXPECT_EQ(fit.y, 24);
}

// Two margins take 32 of 20 pixels, and an unsigned subtraction would wrap. The room is held at
// zero, so the position is the middle, 20 / 2 = 10.
TEST(FitWindow, AMonitorSmallerThanItsMarginsLeavesNothingNegative) {
  const auto fit = fit_window(MonitorArea{0, 0, 20, 20, 1.0}, {300, 200}, {290, 160});
  ASSERT_TRUE(fit.inner_size);
  EXPECT_EQ(fit.inner_size->width, 0u);
  EXPECT_EQ(fit.inner_size->height, 0u);
  EXPECT_EQ(fit.x, 10);
  EXPECT_EQ(fit.y, 10);
}

TEST(FitWindow, PositionsAreHeldAtTheLargestCoordinate) {
  const auto fit =
      fit_window(MonitorArea{std::numeric_limits<std::int32_t>::max() - 5, 0, 4000, 100, 1.0},
                 {10, 10}, {10, 10});
  // The centring offset is (4000 - 10) / 2 = 1995, but only 5 remain before the largest 32-bit
  // coordinate.
  EXPECT_EQ(fit.x, std::numeric_limits<std::int32_t>::max());
}

}  // namespace
