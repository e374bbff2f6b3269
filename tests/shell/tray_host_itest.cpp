// The tray-host question over a private session bus, against a fake StatusNotifierWatcher:
// a registered host, a watcher without one, no watcher at all, a watcher that never answers,
// and one whose property is not a boolean. tray_icon_shown also needs this process's icon.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/tray/tray_host.hpp"
#include "support/fake_tray_host.hpp"

namespace {

using wf::test::FakeTrayHost;
using Mode = FakeTrayHost::Mode;

// GLib makes one session bus connection per process, from the environment at first use, so
// the bus is started before any test runs and kept to the end.
wf::test::PrivateSessionBus* g_bus = nullptr;
std::string g_missing;  // why there is no bus, when there is none

class BusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      g_bus = new wf::test::PrivateSessionBus();
    } catch (const std::exception& e) {
      g_missing = e.what();  // no dbus-daemon here: every test skips
    }
  }
  void TearDown() override {
    delete g_bus;
    g_bus = nullptr;
  }
};

[[maybe_unused]] const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new BusEnvironment);

class TrayHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_bus == nullptr) GTEST_SKIP() << g_missing;
  }
  void TearDown() override { wf::shell::set_tray_icon_built(false); }
  std::unique_ptr<FakeTrayHost> host(Mode mode) {
    return std::make_unique<FakeTrayHost>(g_bus->address(), mode);
  }
};

TEST_F(TrayHost, ARegisteredHostAnswersTrue) {
  auto watcher = host(Mode::host_registered);
  EXPECT_TRUE(wf::shell::registered_tray_host_on_bus());
}

TEST_F(TrayHost, EveryOtherAnswerIsFalse) {
  EXPECT_FALSE(wf::shell::registered_tray_host_on_bus()) << "no watcher on the bus";
  for (Mode mode : {Mode::no_host, Mode::silent, Mode::wrong_type}) {
    auto watcher = host(mode);
    EXPECT_FALSE(wf::shell::registered_tray_host_on_bus()) << static_cast<int>(mode);
  }
  // A watcher that comes back after a silent one is heard again.
  auto watcher = host(Mode::host_registered);
  EXPECT_TRUE(wf::shell::registered_tray_host_on_bus());
}

TEST_F(TrayHost, TheIconIsShownOnlyWhenBuiltAndAHostAnswers) {
  auto watcher = host(Mode::host_registered);
  EXPECT_FALSE(wf::shell::tray_icon_shown()) << "no icon was built";
  wf::shell::set_tray_icon_built(true);
  EXPECT_TRUE(wf::shell::tray_icon_shown());
  watcher.reset();
  EXPECT_FALSE(wf::shell::tray_icon_shown());
}

TEST_F(TrayHost, AHungWatcherCountsAsNoTray) {
  wf::shell::set_tray_icon_built(true);
  auto watcher = host(Mode::silent);
  EXPECT_FALSE(wf::shell::tray_icon_shown());
  EXPECT_FALSE(wf::shell::tray_icon_shown());
}

}  // namespace
