#pragma once
// The keyboard walk the page suites share, made as a person with a screen reader makes it:
// the window takes the keyboard when its window-only band is clicked, and the focus moves by
// Tab until the element of a given name has it. Finding elements by name rather than by
// counting Tab stops keeps a walk true when a panel adds a stop before its target.
//
//   wf::test::PageKeys keys(*input, *window, area);   // needs an AccessibilityBus
//   ASSERT_TRUE(keys.open_depth());
//   ASSERT_TRUE(keys.open_section("Agents"));
//   ASSERT_TRUE(keys.focus("Read the card"));

#include <string_view>

#include "x_input.hpp"
#include "x_screen.hpp"

namespace wf::test {

// Depth's search field as the reader names it: its label is drawn in capitals, and the name
// follows what is drawn.
inline constexpr const char* depth_search_name = "FIND A SETTING";

class PageKeys {
 public:
  PageKeys(XInput& input, XScreen::WindowId window, const XScreen::Area& area)
      : m_input(input), m_window(window), m_area(area) {}

  // Clicks the window-only band's sentence, which gives the window the keyboard and puts
  // the focus before the band's first stop.
  void take_keyboard();

  // Tabs (Shift-Tabs when backwards) until the page's element of that name (and role; any
  // role when empty) has the focus; false when `limit` presses did not reach it.
  bool focus(std::string_view name, std::string_view role = "push button", bool backwards = false,
             int limit = 80);

  // Takes the keyboard and presses ⚙ Depth; the focus lands on the shown section's heading.
  bool open_depth();

  // From a Depth section's heading, walks back through the section rows to the one of that
  // title and presses it; the focus lands on that section's heading.
  bool open_section(std::string_view title);

 private:
  XInput& m_input;
  XScreen::WindowId m_window;
  XScreen::Area m_area;
};

}  // namespace wf::test
