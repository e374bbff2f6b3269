#include "x_screen.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <set>

#include "x_errors.hpp"

namespace wf::test {

struct XScreen::Private {
  Display* display = nullptr;
};

XScreen::XScreen() : m_private(std::make_unique<Private>()) {
  trap_x_errors();
  m_private->display = XOpenDisplay(nullptr);
}

XScreen::~XScreen() {
  if (m_private->display != nullptr) XCloseDisplay(m_private->display);
}

bool XScreen::connected() const { return m_private->display != nullptr; }

std::optional<XScreen::WindowId> XScreen::window_titled(const std::string& title) {
  Display* display = m_private->display;
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<WindowId> found;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children,
                 &count) == 0) {
    return found;
  }
  // The toolkit keeps a hidden window of the same name beside the one it shows; the shown one
  // wins, else the first.
  // A window listed here may be gone by the time it is read: it is skipped.
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    XErrorCheck check(display);
    const Status fetched = XFetchName(display, children[i], &name);
    const bool gone = check.failure().has_value();
    if (fetched != 0 && name != nullptr) {
      const bool match = !gone && title == name;
      XFree(name);
      if (!match) continue;
      if (viewable(children[i])) {
        found = children[i];
        break;
      }
      if (!found) found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool XScreen::viewable(WindowId window) {
  XWindowAttributes attributes{};
  XErrorCheck check(m_private->display);
  const Status read = XGetWindowAttributes(m_private->display, window, &attributes);
  if (check.failure() || read == 0) return false;  // a window that is gone shows nothing
  return attributes.map_state == IsViewable;
}

std::vector<XScreen::WindowId> XScreen::viewable_windows() {
  Display* display = m_private->display;
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<WindowId> out;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children,
                 &count) == 0) {
    return out;
  }
  for (unsigned i = 0; i < count; ++i) {
    if (viewable(children[i])) out.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return out;
}

void XScreen::unmap(WindowId window) {
  XErrorCheck check(m_private->display);
  XUnmapWindow(m_private->display, window);
  check.failure();  // a window that is gone is unmapped already
}

void XScreen::move_resize(WindowId window, int x, int y, int width, int height) {
  Display* display = m_private->display;
  XMoveResizeWindow(display, window, x, y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
  XSync(display, False);
}

std::optional<XScreen::Area> XScreen::area_of(WindowId window) {
  Display* display = m_private->display;
  XWindowAttributes attributes{};
  int x = 0, y = 0;
  Window child = 0;
  XErrorCheck check(display);
  const Status read = XGetWindowAttributes(display, window, &attributes);
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  if (check.failure() || read == 0) return std::nullopt;
  const int screen_w = DisplayWidth(display, DefaultScreen(display));
  const int screen_h = DisplayHeight(display, DefaultScreen(display));
  Area area{std::max(x, 0), std::max(y, 0), 0, 0};
  area.width = std::min(x + attributes.width, screen_w) - area.x;
  area.height = std::min(y + attributes.height, screen_h) - area.y;
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return area;
}

XScreen::Picture XScreen::capture() {
  Display* display = m_private->display;
  Picture picture;
  const int screen = DefaultScreen(display);
  picture.width = DisplayWidth(display, screen);
  picture.height = DisplayHeight(display, screen);
  XErrorCheck check(display);
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0,
                            static_cast<unsigned>(picture.width),
                            static_cast<unsigned>(picture.height), AllPlanes, ZPixmap);
  if (check.failure() || image == nullptr) {
    if (image != nullptr) XDestroyImage(image);
    return {};
  }
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      auto* out = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
      out[0] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
      out[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
      out[2] = static_cast<std::uint8_t>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  return picture;
}

std::size_t distinct_colours(const XScreen::Picture& picture, const XScreen::Area& area) {
  std::set<std::uint32_t> colours;
  for (int y = area.y; y < area.y + area.height && y < picture.height; ++y) {
    for (int x = area.x; x < area.x + area.width && x < picture.width; ++x) {
      const auto* p = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
      colours.insert((std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]);
    }
  }
  return colours.size();
}

bool save_png(const XScreen::Picture& picture, const std::filesystem::path& path) {
  if (picture.rgb.empty()) return false;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(picture.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8,
                                               picture.width, picture.height, picture.width * 3,
                                               nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr) != FALSE;
  if (error != nullptr) g_error_free(error);
  g_object_unref(pixbuf);
  return saved;
}

}  // namespace wf::test
