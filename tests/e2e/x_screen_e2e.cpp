// The tests' own X helpers when windows go away under them: a window listed and then
// destroyed before it is read is skipped, a read of a window that is gone fails with the
// X error's reason, and the test program goes on (Xlib's default handler would end it).

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "close_request.hpp"
#include "e2e_kit.hpp"
#include "support/xvfb_display.hpp"
#include "x_errors.hpp"
#include "x_screen.hpp"

#include <X11/Xlib.h>

namespace {

using wf::test::XScreen;

class XScreenWithVanishingWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wf::test::on_path("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
    display.emplace();
    screen.emplace();
    ASSERT_TRUE(screen->connected());
    x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
  }
  void TearDown() override {
    if (x != nullptr) XCloseDisplay(x);
  }

  unsigned long shown_window(const char* title) {
    const Window window =
        XCreateSimpleWindow(x, DefaultRootWindow(x), 10, 10, 40, 30, 0, 0, 0);
    XStoreName(x, window, title);
    XMapWindow(x, window);
    XSync(x, False);
    return window;
  }

  std::optional<wf::test::XvfbDisplay> display;
  std::optional<XScreen> screen;
  Display* x = nullptr;
};

TEST_F(XScreenWithVanishingWindows, ReadsOfAWindowThatIsGoneFailWithTheirReason) {
  const unsigned long window = shown_window("vanishing");
  ASSERT_EQ(screen->window_titled("vanishing"), window);
  EXPECT_TRUE(screen->viewable(window));
  EXPECT_TRUE(screen->area_of(window));

  XDestroyWindow(x, window);
  XSync(x, False);
  EXPECT_FALSE(screen->window_titled("vanishing"));
  EXPECT_FALSE(screen->viewable(window));
  EXPECT_NE(wf::test::last_x_error().find("BadWindow"), std::string::npos)
      << wf::test::last_x_error();
  EXPECT_FALSE(screen->area_of(window));
  screen->unmap(window);
  EXPECT_FALSE(wf::test::send_close_request(window));
  // The helpers' display still answers.
  EXPECT_FALSE(screen->capture().rgb.empty());
}

TEST_F(XScreenWithVanishingWindows, WindowsComingAndGoingWhileTheListIsReadAreSkipped) {
  const unsigned long kept = shown_window("kept");
  // Another client makes and destroys windows as fast as it can while the screen is read.
  std::atomic<bool> done{false};
  std::thread churn([&] {
    Display* other = XOpenDisplay(nullptr);
    if (other == nullptr) return;
    while (!done.load()) {
      const Window window =
          XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 5, 5, 0, 0, 0);
      XStoreName(other, window, "churn");
      XMapWindow(other, window);
      XFlush(other);
      XDestroyWindow(other, window);
      XFlush(other);
    }
    XCloseDisplay(other);
  });
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(screen->window_titled("kept"), kept);
    ASSERT_TRUE(screen->viewable(kept));
    screen->window_titled("churn");
    screen->viewable_windows();
  }
  done = true;
  churn.join();
}

}  // namespace
