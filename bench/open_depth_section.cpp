// open_depth_section: the hands of bench/rest_cpu_bench.sh. Opens one Depth section of the
// running wendlefax window with the keyboard, as a person with a screen reader would (the
// window takes the keyboard, ⚙ Depth is pressed, then the section's row), and ends once the
// section's heading holds the focus. It uses the end-to-end suites' keyboard walk, so it needs
// the session's accessibility bus, the display the program shows on and WF_BUILD_DIR (where
// wf-a11y-dump lives).
//
//   open_depth_section "Credits"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "e2e/a11y_reader.hpp"
#include "e2e/page_keys.hpp"
#include "e2e/x_input.hpp"
#include "e2e/x_screen.hpp"

namespace {

constexpr const char* main_window_title = "Wendlefax (public beta)";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: open_depth_section SECTION-TITLE\n");
    return 2;
  }
  const std::string title = argv[1];
  wf::test::XScreen screen;
  wf::test::XInput input;
  if (!screen.connected() || !input.connected()) {
    std::fprintf(stderr, "open_depth_section: no display with XTEST\n");
    return 1;
  }
  std::optional<wf::test::XScreen::WindowId> window;
  std::optional<wf::test::XScreen::Area> area;
  for (int tries = 0; tries < 100 && !area; ++tries) {
    window = screen.window_titled(main_window_title);
    if (window) area = screen.area_of(*window);
    if (!area) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!area) {
    std::fprintf(stderr, "open_depth_section: the window \"%s\" is not shown\n", main_window_title);
    return 1;
  }
  wf::test::PageKeys keys(input, *window, *area);
  if (!keys.open_depth()) {
    std::fprintf(stderr, "open_depth_section: Depth could not be opened\n");
    return 1;
  }
  if (!keys.open_section(title)) {
    std::fprintf(stderr, "open_depth_section: the section \"%s\" was not found\n", title.c_str());
    return 1;
  }
  for (int tries = 0; tries < 50; ++tries) {
    const auto seen = wf::test::read_accessibles("wendlefax");
    if (wf::test::focused(seen, "heading", title)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "open_depth_section: the heading \"%s\" did not take the focus\n",
               title.c_str());
  return 1;
}
