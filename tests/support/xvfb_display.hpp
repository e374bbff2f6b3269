#pragma once
// A display of the test's own: an Xvfb server on a free display number (1366 x 768, 24-bit,
// unless the test names another screen),
// with DISPLAY pointing at it and WAYLAND_DISPLAY removed while it lives, so that GTK opens
// it and nothing of the desktop the tests were started from.
//
//   wf::test::XvfbDisplay display;   // before gtk_init
//   display.name();                  // ":99"

#include <optional>
#include <string>

namespace wf::test {

class XvfbDisplay {
 public:
  // Throws std::runtime_error when Xvfb cannot be started.
  explicit XvfbDisplay(const std::string& screen = "1366x768x24");
  // Ends the server and puts the environment back.
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
  int m_pid = -1;
  std::optional<std::string> m_saved_display;
  std::optional<std::string> m_saved_wayland;
};

}  // namespace wf::test
