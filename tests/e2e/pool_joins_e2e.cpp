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

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/json_text.hpp"
#include "e2e_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::eventually;
using wf::test::read_file;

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

class PoolJoinsEndToEnd : public wf::test::PoolRun {
 protected:
  // The stand-in is started by each test: in no pool yet, or as a machine that joined its
  // pool.
  PoolJoinsEndToEnd() : PoolRun({.started = false, .tools = true, .standin_agent = true}) {}

  fs::path config_file() const { return home.personal_dir() / "config" / "app.json"; }
  Value config() const {
    auto value = wf::json::parse(read_file(config_file()));
    return value ? *value : Value(nullptr);
  }

  bool focus(std::string_view role, std::string_view name, int limit = 60) {
    return keys().focus(name, role, false, limit);
  }
};

TEST_F(PoolJoinsEndToEnd, TheFirstRunPanelIsWalkedToAPoolThisMachineCreated) {
  start_pool(/*first_run=*/true);
  ASSERT_FALSE(HasFatalFailure());
  auto app = start_app("page call app_identity");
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
  keys().take_keyboard();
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
      << read_file(config_file());
  const Value hub = wf::json::parse(read_file(root / "hub" / "config.json")).value_or(Value());
  EXPECT_EQ(config()["hubUrl"], hub["controlPlaneUrl"]);
  keep("pool-joins-first-run-created.png");

  // The tap writes the ticks once the daemon reads its policy, reads them back, and the panel
  // closes: this machine is in its pool now.
  ASSERT_TRUE(eventually([&] { return !present("heading", "Start with a pool"); },
                         120s))
      << everything_named();
  EXPECT_EQ(config()["autostart"], true) << read_file(config_file());
  keep("pool-joins-first-run-done.png");
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(PoolJoinsEndToEnd, AFriendsCodePastedJoinsAndTheMembershipIsListedUnderPools) {
  start_pool(/*first_run=*/false);
  ASSERT_FALSE(HasFatalFailure());
  const std::string friends_pool = "5d0c7a3e-91b2-4f6d-8e0a-2c4b6d8f0a1e";
  Clipboard clipboard(wf::test::join_code(friends_pool));
  ASSERT_TRUE(clipboard.owned()) << "the test's clipboard client could not reach the display";
  auto app = start_app("page call app_identity");

  // Depth › Pools, from the section rows before the shown section.
  keys().take_keyboard();
  ASSERT_TRUE(focus("push button", "⚙ Depth")) << everything_named();
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return present("heading", "Consent rails"); })) << everything_named();
  ASSERT_TRUE(keys().open_section("Pools")) << everything_named();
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
  ASSERT_TRUE(eventually([&] { return read_file(registry).find("guest-5d0c7a3e") != std::string::npos; }))
      << app->output();
  const std::string recorded = read_file(registry);
  EXPECT_EQ(recorded.find(wf::test::join_code(friends_pool)), std::string::npos) << "the code was stored";
  EXPECT_NE(recorded.find("A friend's stand-in pool"), std::string::npos) << recorded;
  ASSERT_TRUE(eventually([&] { return page_shows_words("A friend's stand-in pool"); }))
      << everything_named();
  keep("pool-joins-friend-listed.png");
  EXPECT_EQ(app->output().find(wf::test::join_code(friends_pool)), std::string::npos);
  EXPECT_EQ(app->error_output().find(wf::test::join_code(friends_pool)), std::string::npos);
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
