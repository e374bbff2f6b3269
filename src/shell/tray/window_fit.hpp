#pragma once
// Where the main window goes when it is dressed for its first showing: fitted inside its
// monitor with a margin, then centred. Pure arithmetic in physical pixels, so that the GTK side
// only reads the sizes and applies the result.

#include <cstdint>
#include <optional>

namespace wf::shell {

struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
};

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowFit {
  std::optional<PixelSize> inner_size;  // set only when the window is too large for the area
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The margin on each side of the monitor: round(scale x 16), halves away from zero, held to
// 0 ... 4,294,967,295.
std::uint32_t screen_margin(double scale);

// The fitted inner size (frame kept) and the centred position of a window with the given
// outer and inner sizes.
WindowFit fit_window(const MonitorArea& monitor, PixelSize outer, PixelSize inner);

}  // namespace wf::shell
