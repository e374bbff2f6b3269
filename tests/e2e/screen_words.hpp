#pragma once
// Reading the words a part of the screen shows, for what draws outside the application and
// tells no accessibility bus (a desktop panel's menu): the part is saved as a PNG file (kept as
// the test's artifact) and read by the tesseract OCR engine, line by line with where each
// line lies on the screen.
//
//   auto lines = wf::test::read_screen_words(picture, menu_area, artifacts / "menu.png");
//   auto open = wf::test::line_with(*lines, "Open Wendlefax");   // its screen area

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "x_screen.hpp"

namespace wf::test {

struct ScreenLine {
  std::string text;  // the line's words, one space apart
  XScreen::Area area;
};

// The lines of the area, top to bottom; nothing when tesseract is missing or failed.
std::optional<std::vector<ScreenLine>> read_screen_words(const XScreen::Picture& picture,
                                                         const XScreen::Area& area,
                                                         const std::filesystem::path& png);

// The first line that holds the text exactly (letter case and spacing as written).
std::optional<ScreenLine> line_with(const std::vector<ScreenLine>& lines, std::string_view text);

// The lines' texts, one per line, for a failing test's message.
std::string text_of(const std::vector<ScreenLine>& lines);

// The part of the picture inside the area.
XScreen::Picture crop(const XScreen::Picture& picture, const XScreen::Area& area);

}  // namespace wf::test
