/*
 * Sends one hand-built client message over a display connection opened just for the call; true
 * says nothing about whether the window then closes.
 */
#include "close_request.hpp"

#include <X11/Xlib.h>

#include "x_errors.hpp"

namespace wf::test {

bool send_close_request(unsigned long window) {
  trap_x_errors();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XErrorCheck check(display);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers to the client that created the window, whatever
  // events it selected.
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  // A window that went away meanwhile got nothing.
  const bool failed = check.failure().has_value();
  XCloseDisplay(display);
  // XSendEvent returns zero only when the event cannot be encoded; a bad window arrives as an X
  // error, so both are tested.
  return sent != 0 && !failed;
}

}  // namespace wf::test
