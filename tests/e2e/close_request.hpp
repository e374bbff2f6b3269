#pragma once
// Asking a top-level window to close as a window manager's close button does: the
// WM_DELETE_WINDOW message of the WM_PROTOCOLS client message, sent to the window on the
// display DISPLAY names. Xlib stays inside the source.

namespace wf::test {

// True when the message was sent.
bool send_close_request(unsigned long window);

}  // namespace wf::test
