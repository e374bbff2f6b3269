/*
 * Walks the page by keyboard: a click gives the window the keys, Tab moves the focus to a named
 * element and Return presses it. Return is sent only after the walk succeeds, so a missed name
 * presses nothing.
 */
#include "page_keys.hpp"

#include <algorithm>

#include "a11y_reader.hpp"

namespace wf::test {

namespace {
constexpr const char* application = "wendlefax";
}

void PageKeys::take_keyboard() {
  const XInput::Point origin = m_input.origin_of(m_window);
  // The lower of the two heights wins: with the window at 0, an area starting at 0 is clicked at
  // 14, one starting at 30 at 34.
  m_input.click({origin.x + m_area.width / 2, std::max(origin.y + 14, m_area.y + 4)});
}

bool PageKeys::focus(std::string_view name, std::string_view role, bool backwards, int limit) {
  return move_focus_to(application, [&] { m_input.key("Tab", backwards); }, role, name, limit);
}

bool PageKeys::open_depth() {
  take_keyboard();
  if (!focus("⚙ Depth", "push button", false, 20)) return false;
  m_input.key("Return");
  return true;
}

bool PageKeys::open_section(std::string_view title) {
  // The section rows stand before every section's content, so the walk goes backwards.
  if (!focus(title, "push button", /*backwards=*/true, 40)) return false;
  m_input.key("Return");
  return true;
}

}  // namespace wf::test
