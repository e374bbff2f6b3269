#include "x_input.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "x_errors.hpp"

namespace wf::test {

namespace {

// A short pause after each event, so the toolkit sees presses and releases as a person's and
// in their order; it paces the input and measures nothing.
void settle(Display* display) {
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

}  // namespace

struct XInput::Private {
  Display* display = nullptr;
  bool xtest = false;
};

XInput::XInput() : m_private(std::make_unique<Private>()) {
  trap_x_errors();
  m_private->display = XOpenDisplay(nullptr);
  if (m_private->display == nullptr) return;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  m_private->xtest =
      XTestQueryExtension(m_private->display, &event_base, &error_base, &major, &minor) == True;
}

XInput::~XInput() {
  if (m_private->display != nullptr) XCloseDisplay(m_private->display);
}

bool XInput::connected() const { return m_private->display != nullptr && m_private->xtest; }

XInput::Point XInput::origin_of(unsigned long window) {
  Display* display = m_private->display;
  int x = 0, y = 0;
  Window child = 0;
  XErrorCheck check(display);
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  if (check.failure()) return {};  // the window is gone
  return {x, y};
}

void XInput::click(Point at) {
  Display* display = m_private->display;
  XTestFakeMotionEvent(display, -1, at.x, at.y, CurrentTime);
  settle(display);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  settle(display);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  settle(display);
}

void XInput::key(const std::string& name, bool shift) {
  Display* display = m_private->display;
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
  const KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  settle(display);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
  settle(display);
}

void XInput::keys(const std::string& name, int times, bool shift) {
  for (int i = 0; i < times; ++i) key(name, shift);
}

void XInput::type(const std::string& text) {
  for (char c : text) key(c == ' ' ? std::string("space") : std::string(1, c));
}

}  // namespace wf::test
