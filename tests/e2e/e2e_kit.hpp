#pragma once
// Small helpers every end-to-end suite shares: whether a program is installed, waiting for a
// condition, comparing what two screen captures show, and a friend's join code.

#include <chrono>
#include <cstdint>
#include <functional>
#include <source_location>
#include <string>

#include "support/join_code.hpp"
#include "x_screen.hpp"

namespace wf::test {

// The main window's title, by which the suites find it on their display.
inline constexpr const char* window_title = "Wendlefax (public beta)";

// Whether an executable of that name lies on PATH.
bool on_path(const char* program);

// Waits for a condition, checked again after each pause; the limit is a safety net against a
// hung test, not a measurement. A check that takes its own time (a reading of the bus) needs
// little or no pause between its tries.
bool eventually(const std::function<bool()>& check,
                std::chrono::milliseconds limit = std::chrono::seconds(60),
                std::chrono::milliseconds pause = std::chrono::milliseconds(50));

// The three bytes of one pixel.
const std::uint8_t* pixel(const XScreen::Picture& picture, int x, int y);

// The share of the area's pixels that two pictures hold alike: no channel further apart than
// the tolerance, which lets the page's slow background shimmer pass for the same picture.
double alike(const XScreen::Picture& a, const XScreen::Picture& b, const XScreen::Area& area,
             int tolerance = 0);

// The area's mean brightness, 0 (black) to 255 (white).
double brightness(const XScreen::Picture& picture, const XScreen::Area& area);

// Captures the screen until the picture is as `settled` wants it; the test fails (and the
// last picture comes back) when it never is.
XScreen::Picture capture_when(XScreen& screen,
                              const std::function<bool(const XScreen::Picture&)>& settled,
                              std::source_location where = std::source_location::current());

// A picture of the area once it is drawn (more than 16 colours) and still (two captures in
// a row alike), so a screenshot never catches the page half-way through a change.
XScreen::Picture capture_still(XScreen& screen, const XScreen::Area& area,
                               std::source_location where = std::source_location::current());

// Keeps the picture as test-artifacts/NAME in the build folder, for a person to look at.
void keep(const XScreen::Picture& picture, const std::string& name);

}  // namespace wf::test
