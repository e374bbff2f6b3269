#pragma once
// The test's own hands on its display: pointer clicks and key presses sent through the XTEST
// extension, as a person at the keyboard would make them, and where a window's top-left
// corner lies on the screen. Xlib stays inside the source, so its macros never meet the
// test's headers.

#include <memory>
#include <string>

namespace wf::test {

class XInput {
 public:
  // Opens the display DISPLAY names; check with connected().
  XInput();
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  // Whether the display answered and offers the XTEST extension.
  bool connected() const;

  struct Point {
    int x = 0, y = 0;
  };
  // The screen position of the window's top-left corner (it may lie off the screen).
  Point origin_of(unsigned long window);

  // Moves the pointer there and clicks the first button.
  void click(Point at);
  // Presses and releases one key by its keysym name ("Tab", "Return", "Escape"), with Shift
  // held when asked.
  void key(const std::string& name, bool shift = false);
  // The same key `times` times.
  void keys(const std::string& name, int times, bool shift = false);
  // Types lower-case letters, digits and spaces.
  void type(const std::string& text);

  struct Private;

 private:
  std::unique_ptr<Private> m_private;
};

}  // namespace wf::test
