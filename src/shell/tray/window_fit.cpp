/*
 * Cuts a window's outer size to the monitor less its margins and centres the result on the whole
 * monitor. Unsigned differences stop at zero and positions stop at the largest 32-bit value, so
 * extreme sizes do not wrap.
 */
#include "shell/tray/window_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wf::shell {

namespace {

// b is 64 bits wide because two margins can add up to 8,589,934,590.
std::uint32_t less_or_zero(std::uint32_t a, std::uint64_t b) {
  return a > b ? static_cast<std::uint32_t>(a - b) : 0;
}

std::int32_t held_sum(std::int32_t origin, std::uint32_t offset) {
  const std::int64_t sum = static_cast<std::int64_t>(origin) + offset;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::uint32_t screen_margin(double scale) {
  const double margin = std::round(scale * 16.0);
  if (!(margin > 0.0)) return 0;  // also a scale that is not a number
  // Checked before the cast, since converting a double that is out of range is undefined.
  if (margin >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(margin);
}

WindowFit fit_window(const MonitorArea& monitor, PixelSize outer, PixelSize inner) {
  const std::uint64_t margins = 2ULL * screen_margin(monitor.scale);
  const std::uint32_t usable_width = less_or_zero(monitor.width, margins);
  const std::uint32_t usable_height = less_or_zero(monitor.height, margins);
  const std::uint32_t fitted_width = std::min(outer.width, usable_width);
  const std::uint32_t fitted_height = std::min(outer.height, usable_height);

  WindowFit fit;
  if (outer.width > usable_width || outer.height > usable_height) {
    // Monitor 1920x1080 at scale 1 leaves 1888x1048. Outer 2000x900 with inner 1990x860 has a
    // 10x40 frame, so the inner size becomes 1878x860, at offset 16,90.
    const std::uint32_t frame_width = less_or_zero(outer.width, inner.width);
    const std::uint32_t frame_height = less_or_zero(outer.height, inner.height);
    fit.inner_size = PixelSize{less_or_zero(fitted_width, frame_width),
                               less_or_zero(fitted_height, frame_height)};
  }
  fit.x = held_sum(monitor.x, less_or_zero(monitor.width, fitted_width) / 2);
  fit.y = held_sum(monitor.y, less_or_zero(monitor.height, fitted_height) / 2);
  return fit;
}

}  // namespace wf::shell
