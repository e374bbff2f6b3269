/*
 * Polls for conditions and measures screen pictures for the end-to-end suites. eventually() is the
 * one waiting loop: the capture functions go through it and take a fresh picture at each try, and
 * capture_still joins two such waits, the first for a drawn picture and the second for an
 * unchanging one. The measuring functions cut an area off at the right and bottom edges of the
 * pictures but not at the left or top, so an area must not start at a negative coordinate.
 */
#include "e2e_kit.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "support/program_run.hpp"

namespace wf::test {

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string dirs(path);
  // With "/bin:/usr/bin", 13 characters long, the entries end at 4 and 13; start then becomes 14
  // and the loop stops.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit,
                std::chrono::milliseconds pause) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The check comes before the look at the clock, so it runs at least once even with a zero limit,
  // and once more after the last pause.
  while (!check()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

const std::uint8_t* pixel(const XScreen::Picture& picture, int x, int y) {
  // Rows lie packed without padding: at width 100, x 5 and y 2 the offset is (200 + 5) * 3 = 615.
  // Nothing is bounds-checked here; the caller keeps x and y inside the picture.
  return &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
}

double alike(const XScreen::Picture& a, const XScreen::Picture& b, const XScreen::Area& area,
             int tolerance) {
  std::size_t same = 0, all = 0;
  for (int y = area.y; y < area.y + area.height && y < a.height && y < b.height; ++y) {
    for (int x = area.x; x < area.x + area.width && x < a.width && x < b.width; ++x) {
      const auto* p = pixel(a, x, y);
      const auto* q = pixel(b, x, y);
      if (std::abs(p[0] - q[0]) <= tolerance && std::abs(p[1] - q[1]) <= tolerance &&
          std::abs(p[2] - q[2]) <= tolerance) {
        ++same;
      }
      ++all;
    }
  }
  // An area with no pixels in both pictures counts as wholly different, which also avoids dividing
  // by zero.
  return all == 0 ? 0.0 : static_cast<double>(same) / static_cast<double>(all);
}

double brightness(const XScreen::Picture& picture, const XScreen::Area& area) {
  double sum = 0;
  std::size_t all = 0;
  for (int y = area.y; y < area.y + area.height && y < picture.height; ++y) {
    for (int x = area.x; x < area.x + area.width && x < picture.width; ++x) {
      const auto* p = pixel(picture, x, y);
      sum += (p[0] + p[1] + p[2]) / 3.0;
      ++all;
    }
  }
  return all == 0 ? 0.0 : sum / static_cast<double>(all);
}

XScreen::Picture capture_when(XScreen& screen,
                              const std::function<bool(const XScreen::Picture&)>& settled,
                              std::source_location where) {
  XScreen::Picture picture;
  EXPECT_TRUE(eventually([&] {
    picture = screen.capture();
    // The empty picture is ruled out first, so `settled` may read pixels.
    return !picture.rgb.empty() && settled(picture);
  })) << "the screen never showed what the test waited for at " << where.file_name() << ":"
       << where.line();
  return picture;
}

XScreen::Picture capture_still(XScreen& screen, const XScreen::Area& area,
                               std::source_location where) {
  XScreen::Picture last = capture_when(
      screen, [&](const XScreen::Picture& p) { return distinct_colours(p, area) > 16; }, where);
  return capture_when(
      screen,
      [&](const XScreen::Picture& p) {
        // In an area of 100 by 100 pixels at most 9 may differ, since 10 give exactly 0.999. Each
        // picture is compared with the one just before it, not with the first.
        const bool still = alike(p, last, area) > 0.999;
        last = p;
        return still;
      },
      where);
}

void keep(const XScreen::Picture& picture, const std::string& name) {
  const auto artifact = build_dir() / "test-artifacts" / name;
  EXPECT_TRUE(save_png(picture, artifact)) << artifact;
}

}  // namespace wf::test
