#pragma once
// X errors met by the tests' own requests. Xlib's default handler ends the whole test program
// on the first error, and a window may well vanish between being listed and being read (the
// application maps and destroys windows of its own at any time), so the suites install a
// handler that records each error for the display it came from. A request whose outcome
// matters is checked: XErrorCheck syncs before and after it and tells what went wrong.
//
//   XErrorCheck check(display);
//   XFetchName(display, window, &name);
//   if (auto error = check.failure()) { ... the window is gone: skip it, or fail with *error }

#include <optional>
#include <string>

struct _XDisplay;

namespace wf::test {

// Installs the recording handler once for the process; later calls do nothing.
void trap_x_errors();

class XErrorCheck {
 public:
  // Installs the handler, waits for the display's earlier requests and forgets their errors.
  explicit XErrorCheck(_XDisplay* display);
  XErrorCheck(const XErrorCheck&) = delete;
  XErrorCheck& operator=(const XErrorCheck&) = delete;

  // Waits for the requests made since and describes the first error among them, e.g.
  // "BadWindow (invalid Window parameter) from request 20 about 0x200003".
  std::optional<std::string> failure();

 private:
  _XDisplay* m_display;
};

// The last error recorded on any display of the process, for a failing test's message; empty
// when there was none.
std::string last_x_error();

}  // namespace wf::test
