// Joining and creating pools in the real wendlefax program on a display of the test's own,
// against the stand-in pool (its daemon, its hub, and the agent executable and activation tool
// it stands in for), as scripts/try runs them: a machine in no pool walks the first run panel
// "Start with a pool" to a pool it created, and a machine in a pool pastes a friend's join code
// into Depth › Pools and sees the membership listed there. Screenshots of each step go to
// $WF_BUILD_DIR/test-artifacts/.
//
// No window manager runs on the test's display, so the window takes the keyboard only once it
// is clicked; the tests click the window-only band and move with Tab, each step confirmed
// through the accessibility bus.

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "a11y_reader.hpp"
#include "core/json_text.hpp"
#include "e2e_kit.hpp"
#include "page_keys.hpp"
#include "support/program_run.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb_display.hpp"
#include "x_input.hpp"
#include "x_screen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::eventually;
using wf::test::ProgramRun;
using wf::test::XInput;
using wf::test::XScreen;

constexpr const char* app_name = "wendlefax";

std::string base64url(const std::string& bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    held += 8;
    while (held >= 6) {
      held -= 6;
      out.push_back(alphabet[(bits >> held) & 63]);
    }
  }
  if (held > 0) out.push_back(alphabet[(bits << (6 - held)) & 63]);
  return out;
}

// The text a friend's hub machine shows as its join code: its pool, inside the code.
std::string friends_code(const std::string& pool) {
  return "zelph-join-v1." +
         base64url(Value{{"poolId", pool}, {"schemaVersion", "zelph.join-code/1"}}.dump());
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The display's clipboard holding one text, as a person's copy leaves it: owned by a GTK
// client of the test's own, on a thread that does nothing else with GTK, until it goes.
class Clipboard {
 public:
  explicit Clipboard(std::string text) : m_text(std::move(text)) {
    m_thread = std::thread([this] {
      if (!gtk_init_check(nullptr, nullptr)) {
        m_ready = -1;
        return;
      }
      m_loop = g_main_loop_new(nullptr, FALSE);
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), m_text.c_str(), -1);
      m_ready = 1;
      g_main_loop_run(m_loop);
      g_main_loop_unref(m_loop);
    });
    eventually([&] { return m_ready.load() != 0; }, 10s);
  }
  ~Clipboard() {
    if (m_ready.load() == 1) {
      eventually([&] { return m_loop != nullptr && g_main_loop_is_running(m_loop); }, 5s);
      g_main_loop_quit(m_loop);
    }
    m_thread.join();
  }
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  bool owned() const { return m_ready.load() == 1; }

 private:
  std::string m_text;
  std::atomic<int> m_ready{0};
  GMainLoop* m_loop = nullptr;
  std::thread m_thread;
};

class PoolJoinsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wf::test::on_path("Xvfb")) GTEST_SKIP() << "Xvfb is missing, so there is no display to run on";
    display.emplace();
    screen.emplace();
    ASSERT_TRUE(screen->connected()) << "cannot open " << display->name();
    input.emplace();
    ASSERT_TRUE(input->connected()) << "the display offers no XTEST";
    a11y.emplace();
    ASSERT_EQ(a11y->problem(), "");

    // The world scripts/try makes for the stand-in pool, inside the test's home. The hub home
    // is named by its canonical path (the operator credential is read only through one).
    root = fs::canonical(home.root());
    fs::create_directories(root / "pool");
    fs::create_directories(root / "tools");
    const fs::path standin = wf::test::build_dir() / "wendlefax-standin-pool";
    for (const char* verb : {"activate", "deactivate"}) {
      std::ofstream(root / "tools" / (std::string(verb) + ".sh"))
          << "#!/bin/sh\nexec \"" << standin.string() << "\" " << verb << " \"$@\"\n";
    }
    home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", (root / "pool" / "control.sock").string());
    home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", standin.string());
    home.set_env("ZELPH_TRAY_ACTIVATE_TOOL", (root / "tools" / "activate.sh").string());
    home.set_env("ZELPH_TRAY_DEACTIVATE_TOOL", (root / "tools" / "deactivate.sh").string());
    home.set_env("ZELPH_HUB_HOME", (root / "hub").string());
    home.set_env("no_proxy", "127.0.0.1,localhost");
    home.set_env("NO_PROXY", "127.0.0.1,localhost");
  }

  // Starts the stand-in pool: in no pool yet (the agent's identity appears at the state path
  // once a creation or a join writes it), or as a machine that joined its pool.
  void start_pool(bool first_run) {
    std::vector<std::string> args{"--socket", (root / "pool" / "control.sock").string(),
                                  "--hub-home", (root / "hub").string(),
                                  "--log", (root / "pool" / "requests.log").string()};
    if (first_run) {
      home.set_env("ZELPH_AGENT_STATE_PATH", state_path().string());
      args.insert(args.end(), {"--first-run", "--state", state_path().string()});
    } else {
      args.push_back("--seed");
    }
    pool.emplace(wf::test::build_dir() / "wendlefax-standin-pool", args);
    ASSERT_TRUE(pool->wait_for_output("ready")) << pool->error_output();
  }

  fs::path state_path() const { return root / "pool" / "identity.json"; }
  fs::path config_file() const { return home.personal_dir() / "config" / "app.json"; }
  Value config() const {
    auto value = wf::json::parse(read_text(config_file()));
    return value ? *value : Value(nullptr);
  }

  std::unique_ptr<ProgramRun> start_app() {
    auto app = std::make_unique<ProgramRun>(WF_APP_PROGRAM, std::vector<std::string>{},
                                            std::map<std::string, std::string>{
                                                {"G_MESSAGES_DEBUG", "wendlefax"}});
    EXPECT_TRUE(app->wait_for_output("page call app_identity")) << app->error_output();
    EXPECT_TRUE(eventually([&] {
      window = screen->window_titled(wf::test::window_title);
      return window && screen->viewable(*window) && screen->area_of(*window);
    }));
    area = *screen->area_of(*window);
    return app;
  }

  const std::vector<wf::test::Accessible>& read_page() {
    seen = wf::test::read_accessibles(app_name);
    return seen;
  }
  // Whether the page holds a visible accessible of that role and name, scrolled into the
  // window or not.
  bool present(std::string_view role, std::string_view name) {
    const auto& all = read_page();
    return std::any_of(all.begin(), all.end(), [&](const wf::test::Accessible& a) {
      return a.role == role && a.name == name && a.states.find("visible") != std::string::npos;
    });
  }
  bool page_shows_words(std::string_view words) {
    return wf::test::shows_words(read_page(), words);
  }
  std::string everything_named() const {
    std::string out;
    for (const auto& a : seen) {
      if (a.name.empty() && a.text.empty()) continue;
      out += a.role + ": " + a.name + " [" + a.states + "] " + a.text.substr(0, 300) + "\n";
    }
    return out;
  }

  void take_keyboard() { wf::test::PageKeys(*input, *window, area).take_keyboard(); }
  bool focus(std::string_view role, std::string_view name, int limit = 60) {
    return wf::test::PageKeys(*input, *window, area).focus(name, role, false, limit);
  }

  void keep(const std::string& name) {
    std::this_thread::sleep_for(700ms);
    const fs::path artifact = wf::test::build_dir() / "test-artifacts" / name;
    EXPECT_TRUE(wf::test::save_png(screen->capture(), artifact)) << artifact;
  }

  wf::test::TempHome home;
  fs::path root;
  std::optional<ProgramRun> pool;
  std::optional<wf::test::XvfbDisplay> display;
  std::optional<XScreen> screen;
  std::optional<XInput> input;
  std::optional<wf::test::AccessibilityBus> a11y;
  std::optional<XScreen::WindowId> window;
  XScreen::Area area;
  std::vector<wf::test::Accessible> seen;
};

TEST_F(PoolJoinsEndToEnd, TheFirstRunPanelIsWalkedToAPoolThisMachineCreated) {
  start_pool(/*first_run=*/true);
  ASSERT_FALSE(HasFatalFailure());
  auto app = start_app();
  ASSERT_TRUE(eventually([&] { return present("heading", "Start with a pool"); }))
      << everything_named();
  EXPECT_FALSE(fs::exists(state_path()));
  // A machine in no pool has no pool to read: no hub reading (its readiness, machines or
  // credits) nor a pool said to be ready shows beside the first run panel.
  for (const char* reading : {"Connected", "Hub not answering", "machines reporting",
                              "this machine is live and serving"}) {
    EXPECT_FALSE(page_shows_words(reading)) << reading << "\n" << everything_named();
  }
  keep("pool-joins-first-run.png");

  // Creating a pool needs Start at login: tick it, then tap Create a pool.
  take_keyboard();
  ASSERT_TRUE(focus("toggle button", "Start at login")) << everything_named();
  input->key("space");
  ASSERT_TRUE(focus("push button", "Create a pool")) << everything_named();
  keep("pool-joins-first-run-ticked.png");
  input->key("Return");
  ASSERT_TRUE(app->wait_for_output("page call app_pool_create")) << app->output();

  // The creation's tool made the pool: the personal pool record, the agent's identity, and
  // the app configuration naming the new pool's hub and node.
  ASSERT_TRUE(eventually([&] { return fs::exists(state_path()); })) << app->output();
  EXPECT_TRUE(fs::exists(home.personal_dir() / "hub" / "pool.json"));
  ASSERT_TRUE(eventually([&] { return config().is_object() && config().contains("hubUrl"); }))
      << read_text(config_file());
  const Value hub = wf::json::parse(read_text(root / "hub" / "config.json")).value_or(Value());
  EXPECT_EQ(config()["hubUrl"], hub["controlPlaneUrl"]);
  keep("pool-joins-first-run-created.png");

  // The tap writes the ticks once the daemon reads its policy, reads them back, and the panel
  // closes: this machine is in its pool now.
  ASSERT_TRUE(eventually([&] { return !present("heading", "Start with a pool"); },
                         120s))
      << everything_named();
  EXPECT_EQ(config()["autostart"], true) << read_text(config_file());
  keep("pool-joins-first-run-done.png");
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(PoolJoinsEndToEnd, AFriendsCodePastedJoinsAndTheMembershipIsListedUnderPools) {
  start_pool(/*first_run=*/false);
  ASSERT_FALSE(HasFatalFailure());
  const std::string friends_pool = "5d0c7a3e-91b2-4f6d-8e0a-2c4b6d8f0a1e";
  Clipboard clipboard(friends_code(friends_pool));
  ASSERT_TRUE(clipboard.owned()) << "the test's clipboard client could not reach the display";
  auto app = start_app();

  // Depth › Pools, from the section rows before the shown section.
  take_keyboard();
  ASSERT_TRUE(focus("push button", "⚙ Depth")) << everything_named();
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return present("heading", "Consent rails"); })) << everything_named();
  ASSERT_TRUE(wf::test::PageKeys(*input, *window, area).open_section("Pools")) << everything_named();
  ASSERT_TRUE(eventually([&] { return present("heading", "Join a friend's pool"); }))
      << everything_named();

  // The code is pasted into the join field (Shift+Insert), and Join tapped.
  ASSERT_TRUE(focus("password text", "Join code zelph-join-v1.…")) << everything_named();
  input->key("Insert", /*shift=*/true);
  keep("pool-joins-friend-pasted.png");
  ASSERT_TRUE(focus("push button", "Join")) << everything_named();
  input->key("Return");
  ASSERT_TRUE(app->wait_for_output("page call guest_pool_join")) << app->output();

  // The membership is recorded, and Pools lists it under the label the friend's pool gave.
  const fs::path registry = home.personal_dir() / "config" / "memberships.json";
  ASSERT_TRUE(eventually([&] { return read_text(registry).find("guest-5d0c7a3e") != std::string::npos; }))
      << app->output();
  const std::string recorded = read_text(registry);
  EXPECT_EQ(recorded.find(friends_code(friends_pool)), std::string::npos) << "the code was stored";
  EXPECT_NE(recorded.find("A friend's stand-in pool"), std::string::npos) << recorded;
  ASSERT_TRUE(eventually([&] { return page_shows_words("A friend's stand-in pool"); }))
      << everything_named();
  keep("pool-joins-friend-listed.png");
  EXPECT_EQ(app->output().find(friends_code(friends_pool)), std::string::npos);
  EXPECT_EQ(app->error_output().find(friends_code(friends_pool)), std::string::npos);
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
