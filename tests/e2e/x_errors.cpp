#include "x_errors.hpp"

#include <X11/Xlib.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace wf::test {

namespace {

std::mutex g_lock;
// The first error since the last check, per display.
std::map<Display*, std::string> g_pending;
std::string g_last;

int record_error(Display* display, XErrorEvent* event) {
  char text[160] = {};
  XGetErrorText(display, event->error_code, text, sizeof text);
  char described[256] = {};
  std::snprintf(described, sizeof described, "%s from request %d about 0x%lx", text,
                static_cast<int>(event->request_code), event->resourceid);
  std::lock_guard guard(g_lock);
  g_pending.try_emplace(display, described);
  g_last = described;
  return 0;
}

}  // namespace

void trap_x_errors() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(record_error); });
}

XErrorCheck::XErrorCheck(_XDisplay* display) : m_display(display) {
  trap_x_errors();
  XSync(m_display, False);
  std::lock_guard guard(g_lock);
  g_pending.erase(m_display);
}

std::optional<std::string> XErrorCheck::failure() {
  XSync(m_display, False);
  std::lock_guard guard(g_lock);
  auto found = g_pending.find(m_display);
  if (found == g_pending.end()) return std::nullopt;
  std::string text = std::move(found->second);
  g_pending.erase(found);
  return text;
}

std::string last_x_error() {
  std::lock_guard guard(g_lock);
  return g_last;
}

}  // namespace wf::test
