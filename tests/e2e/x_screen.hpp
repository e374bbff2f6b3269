#pragma once
// The test's own connection to its display: finding the application's top-level window by
// its title, asking whether it is viewable, unmapping it as another program could, and
// capturing the screen as RGB pixels or a PNG file. Xlib stays inside the source, so its
// macros never meet the test's headers.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wf::test {

class XScreen {
 public:
  // Opens the display DISPLAY names; check with connected().
  XScreen();
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  bool connected() const;

  using WindowId = unsigned long;

  // The top-level window whose name is the title; a viewable one when there is one.
  std::optional<WindowId> window_titled(const std::string& title);
  bool viewable(WindowId window);
  // Every viewable top-level window (menus and panels included), bottom to top.
  std::vector<WindowId> viewable_windows();
  void unmap(WindowId window);
  // Moves and resizes a top-level window, as a window manager would on the user's word.
  void move_resize(WindowId window, int x, int y, int width, int height);

  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };
  // The window's area on the screen, clipped to the screen; nothing when none of it shows.
  std::optional<Area> area_of(WindowId window);

  struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // row after row, three bytes a pixel
  };
  Picture capture();

  struct Private;

 private:
  std::unique_ptr<Private> m_private;
};

// How many different colours the area of the picture holds.
std::size_t distinct_colours(const XScreen::Picture& picture, const XScreen::Area& area);

// Saves the picture as a PNG file, creating its directory.
bool save_png(const XScreen::Picture& picture, const std::filesystem::path& path);

}  // namespace wf::test
