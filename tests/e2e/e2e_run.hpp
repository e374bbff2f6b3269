#pragma once
// The runs the end-to-end suites make of the real program, one fixture per kind of run, so a
// suite keeps only its own steps:
//   - WindowRun: a display of the test's own (Xvfb, XTEST input, screen capture) and the
//     accessibility bus; the program started, its window found, the page read through the bus
//     and kept as screenshots, in the day or the night look;
//   - DaemonRun: that, against a fake agent daemon in a home of the test's own;
//   - PoolRun: that, against the stand-in pool as scripts/try runs it.
//
//   class AskEndToEnd : public wf::test::PoolRun {};
//   TEST_F(AskEndToEnd, ...) {
//     auto app = start_app("page call hub_model_catalog");   // up, its window found
//     ASSERT_TRUE(shows("Install Pemblo Tiny Chat"));         // words the bus reads
//     keep("ask-offer.png");                                  // once drawn and still
//   }
//
// A suite's own world goes in arrange(), which runs once the display and the kind's world
// are up (and not at all when the test skips for want of Xvfb).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "a11y_reader.hpp"
#include "e2e_kit.hpp"
#include "page_keys.hpp"
#include "support/daemon_kit.hpp"
#include "support/fake_app_gateway.hpp"
#include "support/program_run.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb_display.hpp"
#include "x_input.hpp"
#include "x_screen.hpp"

namespace wf::test {

// Which build of the program a run starts: the shipped one; the one whose hidden panels are
// shown; the one whose screen-approval commands go to the fake daemon.
enum class Program { shipped, shown_page, screens_standin };

// The desktop's look: the night look is the desktop preferring GTK's dark theme.
enum class Look { day, night };

// "-day" or "-night", for the names of a look's screenshots.
std::string look_suffix(Look look);

struct Launch {
  Program program = Program::shipped;
  Look look = Look::day;
  // How many times the ready call must have been logged before the window is looked for.
  std::size_t ready_times = 1;
  // More of the program's environment.
  std::map<std::string, std::string> env;
};

class WindowRun : public ::testing::Test {
 protected:
  // Starts the display and the bus, then the kind's world, then the suite's own.
  void SetUp() final;
  // Ends the bus and the display (before the fixture's homes go).
  void TearDown() override;

  // The kind's world, once the display is up.
  virtual void arrange_world() {}
  // The suite's own world, once the kind's is up.
  virtual void arrange() {}
  // A folder of the test's own, where the night look's settings are written.
  virtual std::filesystem::path own_dir() const = 0;
  // The display's screen, as Xvfb's -screen takes it.
  virtual std::string display_screen() const { return "1366x768x24"; }

  // Starts the program with G_MESSAGES_DEBUG on, waits until the page has made the ready call
  // (as many times as asked) and its window is shown, and keeps the window and its area. The
  // program's log is kept as test-artifacts/logs/SUITE.TEST.log once the run goes.
  std::unique_ptr<ProgramRun> start_app(std::string_view ready_call, const Launch& launch = {});

  PageKeys keys() { return PageKeys(*input, *window, area); }

  // The page's accessibles now, kept in `seen` for a failing check's message.
  const std::vector<Accessible>& read_page();
  // A visible accessible of that role and name, scrolled into the window or not.
  const Accessible* find(std::string_view role, std::string_view name);
  bool present(std::string_view role, std::string_view name) { return find(role, name) != nullptr; }
  // Whether a shown accessible's name or text holds the words now.
  bool page_shows_words(std::string_view words);
  // The same, waited for.
  bool shows(std::string_view words,
             std::chrono::seconds limit = std::chrono::seconds(60));
  // Whether a visible accessible's name or text holds the words, scrolled into the window or
  // not (Depth's sections are longer than the window).
  bool page_holds_words(std::string_view words);
  // The same, waited for. One reading is a walk of the bus that takes its while, and a walk
  // made while the page redraws a part of itself can miss what another part shows: a check
  // of what the page shows reads again until it holds.
  bool holds(std::string_view words, std::chrono::seconds limit = std::chrono::seconds(60));
  // A visible accessible of that role and name, waited for.
  bool appears(std::string_view role, std::string_view name,
               std::chrono::seconds limit = std::chrono::seconds(60));
  // Every named accessible last read, one a line, for a failing check's message.
  std::string everything_named() const;

  XScreen::Picture capture_when(const std::function<bool(const XScreen::Picture&)>& settled,
                                std::source_location where = std::source_location::current());
  // The window drawn: a blank view is one or two colours, text makes many.
  XScreen::Picture capture_drawn(std::source_location where = std::source_location::current());
  // The window once drawn and still.
  XScreen::Picture capture_still(std::source_location where = std::source_location::current());
  // Keeps the window once drawn and still as test-artifacts/NAME: the words the bus reads
  // may be ahead of the picture the web view paints.
  void keep(const std::string& name,
            std::source_location where = std::source_location::current());
  void keep(const XScreen::Picture& picture, const std::string& name) {
    wf::test::keep(picture, name);
  }

  std::optional<XvfbDisplay> display;
  std::optional<XScreen> screen;
  std::optional<XInput> input;
  std::optional<AccessibilityBus> a11y;
  std::optional<XScreen::WindowId> window;
  XScreen::Area area;
  std::vector<Accessible> seen;

 private:
  // Where the log of the test's next program run is kept.
  std::filesystem::path log_path();
  int m_runs = 0;
};

// Against a fake agent daemon: a home whose configuration names the node, the daemon
// answering at the control socket.
class DaemonRun : public WindowRun {
 protected:
  explicit DaemonRun(std::string node = "e2e-node") : node_id(std::move(node)) {}
  void arrange_world() override { daemon.configure(node_id); }
  std::filesystem::path own_dir() const override { return daemon.home.root(); }

  // The app gateway beside the control socket, in a directory private to us, and the daemon's
  // status naming its apps: a joined machine whose policy lets apps connect.
  void serve_app_gateway();

  const std::string node_id;
  DaemonHome daemon;
  std::optional<FakeAppGateway> gateway;
};

// The world scripts/try makes for the stand-in pool, inside the test's home.
struct PoolWorld {
  // The stand-in is started as a machine that joined its pool; off, the suite starts it.
  bool started = true;
  // The stand-in's activate and deactivate tools.
  bool tools = false;
  // The stand-in as the agent executable the application names.
  bool standin_agent = false;
  // Another agent executable for the application to name.
  std::string agent_executable;
};

class PoolRun : public WindowRun {
 protected:
  explicit PoolRun(PoolWorld world = {}) : world(std::move(world)) {}
  void arrange_world() override;
  std::filesystem::path own_dir() const override { return root; }

  // Starts the stand-in: as a machine that joined its pool, or in no pool yet (the agent's
  // identity appears at state_path() once a creation or a join writes it).
  void start_pool(bool first_run = false);

  std::filesystem::path standin() const;
  std::filesystem::path socket() const { return root / "pool" / "control.sock"; }
  std::filesystem::path hub_dir() const { return root / "hub"; }
  std::filesystem::path request_log() const { return root / "pool" / "requests.log"; }
  std::filesystem::path state_path() const { return root / "pool" / "identity.json"; }
  // Whether one of the daemon's request lines holds every one of the words.
  bool logged(std::initializer_list<std::string_view> words) const;

  const PoolWorld world;
  TempHome home;
  // The home by its canonical path (the operator credential is read only through one).
  const std::filesystem::path root = std::filesystem::canonical(home.root());
  std::optional<ProgramRun> pool;
};

}  // namespace wf::test
