#pragma once
// Small helpers every end-to-end suite shares: whether a program is installed, waiting for a
// condition, and comparing what two screen captures show.

#include <chrono>
#include <cstdint>
#include <functional>

#include "x_screen.hpp"

namespace wf::test {

// The main window's title, by which the suites find it on their display.
inline constexpr const char* window_title = "Wendlefax (public beta)";

// Whether an executable of that name lies on PATH.
bool on_path(const char* program);

// Waits for a condition; the limit is a safety net against a hung test, not a measurement.
bool eventually(const std::function<bool()>& check,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

// The three bytes of one pixel.
const std::uint8_t* pixel(const XScreen::Picture& picture, int x, int y);

// The share of the area's pixels that two pictures hold alike: no channel further apart than
// the tolerance, which lets the page's slow background shimmer pass for the same picture.
double alike(const XScreen::Picture& a, const XScreen::Picture& b, const XScreen::Area& area,
             int tolerance = 0);

// The area's mean brightness, 0 (black) to 255 (white).
double brightness(const XScreen::Picture& picture, const XScreen::Area& area);

}  // namespace wf::test
