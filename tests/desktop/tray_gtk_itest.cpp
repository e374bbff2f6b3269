// The tray and the main window's showing and closing in GTK, on a display and a session bus
// of the test's own with a fake tray host: the icon on the bus with its id and tooltip, the
// menu following status readings, every item's action, the close table on the real window and
// the first showing of a login start.
//
// The tray is built once per process (as in the application), so the tests share one main
// window and one icon and each puts back what it changed. Events to the page and exit
// requests are recorded through the shell's hooks instead of reaching a page or ending the
// loop.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/busy_flags.hpp"
#include "core/page_call.hpp"
#include "page/app_context.hpp"
#include "desktop/tray.hpp"
#include "desktop/tray_state.hpp"
#include "shell/shell_services.hpp"
#include "shell/tray/close_notice.hpp"
#include "support/fake_tray_host.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb_display.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::FakeTrayHost;

struct World {
  wf::test::TempHome home;
  wf::test::XvfbDisplay display;
  wf::test::PrivateSessionBus bus;
  std::unique_ptr<FakeTrayHost> host;
  wf::app::AppContext context = wf::generated_context::inner(wf::assets::embedded_assets());
  // Made once GTK is up; the handle's default state is not for use outside its own file.
  std::optional<wf::web::MainWindow> main;
  // What the tray fills in and the layers below call.
  wf::shell::ShellServices services;
};

World* g_world = nullptr;
std::string g_missing;  // why the world could not be made, when it could not

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      g_world = new World();
    } catch (const std::exception& e) {
      g_missing = e.what();  // no Xvfb or no dbus-daemon here: every test skips
      return;
    }
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    g_world->host =
        std::make_unique<FakeTrayHost>(g_world->bus.address(), FakeTrayHost::Mode::host_registered);
    g_world->main.emplace(wf::web::create_main_window(
        g_world->context, [](wf::PageCall&& call) { call.reply.error("not in this test"); }));
    auto built = wf::shell::desktop::build_tray(*g_world->main, g_world->services);
    ASSERT_TRUE(built) << built.error();
  }
  void TearDown() override {
    delete g_world;
    g_world = nullptr;
  }
};

[[maybe_unused]] const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// Runs the main loop until the condition holds; false when it did not within a generous
// bound (the bound only keeps a broken build from hanging, it measures nothing).
template <class Condition>
bool pump_until(Condition condition) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Runs a blocking call on another thread while the main loop keeps serving (the icon's own
// bus object is served by this thread's loop).
template <class F>
auto while_pumping(F&& call) {
  auto future = std::async(std::launch::async, std::forward<F>(call));
  pump_until([&] { return future.wait_for(0s) == std::future_status::ready; });
  return future.get();
}

GtkWidget* item_labelled(const char* label) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(wf::shell::desktop::tray_state()->menu));
  GtkWidget* found = nullptr;
  for (GList* l = children; l != nullptr; l = l->next) {
    if (!GTK_IS_MENU_ITEM(l->data)) continue;
    const gchar* text = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
    if (text != nullptr && std::string(text) == label) found = GTK_WIDGET(l->data);
  }
  g_list_free(children);
  return found;
}

std::string label_of(GtkWidget* item) { return gtk_menu_item_get_label(GTK_MENU_ITEM(item)); }

class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_world == nullptr) GTEST_SKIP() << g_missing;
    g_world->services.set_emit_event([this](std::string_view event, const Value& payload) {
      events.push_back(std::string(event) + " " + payload.dump());
    });
    g_world->services.forget_exit_request();
    wf::shell::CLOSE_NOTICE_ASKED.store(false);
    hide();
    // Each test starts from a daemon that did not answer.
    g_world->services.tray_status_changed(wf::TrayStatus(wf::fail("reset")));
    pump_until([] { return g_main_context_pending(nullptr) == FALSE; });
  }
  void TearDown() override {
    g_world->services.set_emit_event({});
    g_world->services.forget_exit_request();
    wf::shell::CLOSE_NOTICE_ASKED.store(false);
    std::error_code ignored;
    fs::remove(marker(), ignored);
  }

  static GtkWidget* window() { return GTK_WIDGET(g_world->main->window()); }
  static bool visible() { return gtk_widget_get_visible(window()) != FALSE; }
  static void hide() { gtk_widget_hide(window()); }
  static fs::path marker() { return g_world->home.personal_dir() / "config" / "close-notice-seen"; }
  bool wait_for_events(std::size_t count) {
    return pump_until([&] { return events.size() >= count; });
  }
  static void close_window() {
    gtk_window_close(GTK_WINDOW(window()));
    pump_until([] { return g_main_context_pending(nullptr) == FALSE; });
  }

  std::vector<std::string> events;
};

TEST_F(Tray, TheIconIsOnTheBusWithItsIdAndTooltip) {
  ASSERT_TRUE(pump_until([] { return !g_world->host->items().empty(); }));
  EXPECT_EQ(while_pumping([] { return g_world->host->item_text_property("Id"); }), "zelph");
  EXPECT_EQ(while_pumping([] { return g_world->host->item_text_property("Title"); }),
            "Wendlefax (public beta)");

  g_world->services.say_in_the_tray("Wendlefax stopped on this machine");
  // The indicator publishes the new title on its own schedule; the host sees it once the
  // property has been re-read after that.
  std::string title;
  pump_until([&] {
    title = while_pumping([] { return g_world->host->item_text_property("Title"); }).value_or("");
    return title == "Wendlefax stopped on this machine";
  });
  EXPECT_EQ(title, "Wendlefax stopped on this machine");
  g_world->services.say_in_the_tray("Wendlefax (public beta)");
  pump_until([] { return g_main_context_pending(nullptr) == FALSE; });
}

TEST_F(Tray, AHostSeesTheMenuAndItsClicksReachTheItems) {
  ASSERT_TRUE(pump_until([] { return !g_world->host->items().empty(); }));
  auto menu = while_pumping([] { return g_world->host->menu(); });
  ASSERT_TRUE(menu);
  std::vector<std::string> labels;
  for (const auto& entry : *menu) labels.push_back(entry.separator ? "-" : entry.label);
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "Wendlefax is not answering on this Linux machine.", "Contribute", "-",
                        "Open Wendlefax", "Add a device", "Vistrel", "-", "Stop everything now",
                        "-", "Quit Wendlefax (closes this app only)"}));
  EXPECT_FALSE((*menu)[0].enabled);
  EXPECT_FALSE((*menu)[1].enabled);
  EXPECT_EQ((*menu)[1].toggle_state, 0);
  EXPECT_TRUE((*menu)[3].enabled);

  EXPECT_TRUE(while_pumping([] { return g_world->host->click("Add a device"); }));
  ASSERT_TRUE(wait_for_events(1));
  EXPECT_EQ(events[0], "add-device-from-the-tray null");
}

TEST_F(Tray, TheMenuFollowsTheStatusReadings) {
  auto* tray = wf::shell::desktop::tray_state();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(label_of(tray->status_item), "Wendlefax is not answering on this Linux machine.");

  g_world->services.tray_status_changed(wf::TrayStatus(Value::parse(
      R"({"status":"ok","policyStatus":"loaded","policy":{"enabled":true},)"
      R"("eligibility":"eligible"})")));
  ASSERT_TRUE(pump_until([&] {
    return label_of(tray->status_item) ==
           "Wendlefax is running on this Linux machine and is ready to contribute.";
  }));
  EXPECT_TRUE(gtk_widget_get_sensitive(tray->contribute_item));
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(tray->contribute_item)));
  EXPECT_EQ(label_of(tray->quit_item),
            "Quit Wendlefax (this Linux machine keeps sharing when it can)");
  EXPECT_FALSE(gtk_widget_get_sensitive(tray->status_item));

  // Setting the mark while applying is not a click: nothing reached the page.
  EXPECT_TRUE(events.empty());

  g_world->services.tray_status_changed(wf::TrayStatus(wf::fail("gone")));
  ASSERT_TRUE(pump_until([&] {
    return label_of(tray->status_item) == "Wendlefax is not answering on this Linux machine.";
  }));
  EXPECT_FALSE(gtk_widget_get_sensitive(tray->contribute_item));
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(tray->contribute_item)));
  EXPECT_EQ(label_of(tray->quit_item), "Quit Wendlefax (closes this app only)");
}

TEST_F(Tray, ContributeAsksThePageForTheOppositeAndKeepsTheDaemonsMark) {
  auto* tray = wf::shell::desktop::tray_state();
  g_world->services.tray_status_changed(wf::TrayStatus(
      Value::parse(R"({"policyStatus":"loaded","policy":{"enabled":true}})")));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_sensitive(tray->contribute_item); }));

  gtk_menu_item_activate(GTK_MENU_ITEM(tray->contribute_item));  // as a click does
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(tray->contribute_item)));
  ASSERT_TRUE(wait_for_events(1));
  EXPECT_EQ(events, (std::vector<std::string>{R"(contribute-from-the-tray {"enabled":false})"}));
  EXPECT_TRUE(pump_until(
      [&] { return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(tray->contribute_item)); }));
  EXPECT_TRUE(visible());

  // Not settled: the item cannot be used, and a click that comes anyway says nothing.
  events.clear();
  g_world->services.tray_status_changed(
      wf::TrayStatus(Value::parse(R"({"policyStatus":"unknown"})")));
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_sensitive(tray->contribute_item); }));
  wf::shell::desktop::tray_menu_clicked("contribute");
  pump_until([] { return g_main_context_pending(nullptr) == FALSE; });
  EXPECT_TRUE(events.empty());
}

TEST_F(Tray, AddADeviceAndVistrelBringTheWindowAndTellThePage) {
  gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled("Add a device")));
  ASSERT_TRUE(wait_for_events(1));
  EXPECT_EQ(events[0], "add-device-from-the-tray null");
  EXPECT_TRUE(pump_until([] { return visible(); }));

  hide();
  gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled("Vistrel")));
  ASSERT_TRUE(wait_for_events(2));
  EXPECT_EQ(events[1], R"(vistrel-from-the-tray {"error":"vistrel_bundle_unavailable"})");
  EXPECT_TRUE(pump_until([] { return visible(); }));
}

TEST_F(Tray, OpenShowsTheWindowAndQuitAsksToExit) {
  gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled("Open Wendlefax")));
  EXPECT_TRUE(pump_until([] { return visible(); }));
  EXPECT_FALSE(g_world->services.exit_requested());

  auto* tray = wf::shell::desktop::tray_state();
  gtk_menu_item_activate(GTK_MENU_ITEM(tray->quit_item));
  EXPECT_EQ(g_world->services.exit_requested(), 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(Tray, TheFixedItemsStandInTheirOrder) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(wf::shell::desktop::tray_state()->menu));
  std::vector<std::string> labels;
  for (GList* l = children; l != nullptr; l = l->next) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(l->data)) {
      labels.emplace_back("-");
    } else {
      labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    }
  }
  g_list_free(children);
  EXPECT_EQ(labels, (std::vector<std::string>{"Wendlefax is not answering on this Linux machine.",
                                              "Contribute", "-", "Open Wendlefax", "Add a device",
                                              "Vistrel", "-", "Stop everything now", "-",
                                              "Quit Wendlefax (closes this app only)"}));
}

TEST_F(Tray, ClosingFollowsTheCloseTableOnTheRealWindow) {
  gtk_widget_show(window());
  close_window();  // first close, notice not read, tray present
  EXPECT_TRUE(visible());
  ASSERT_TRUE(wait_for_events(1));
  EXPECT_EQ(events[0], R"(close-notice {"trayShown":true})");

  close_window();  // again without OK: the notice goes with the window
  EXPECT_FALSE(visible());
  ASSERT_TRUE(wait_for_events(2));
  EXPECT_EQ(events[1], "close-notice-withdrawn null");

  // Once read, a close hides at once and says nothing.
  ASSERT_TRUE(wf::shell::write_close_notice_marker());
  gtk_widget_show(window());
  close_window();
  EXPECT_FALSE(visible());
  EXPECT_EQ(events.size(), 2u);
  EXPECT_FALSE(g_world->services.exit_requested());
}

TEST_F(Tray, WithoutATrayHostACloseQuitsUnlessBusy) {
  ASSERT_TRUE(wf::shell::write_close_notice_marker());
  g_world->host.reset();
  gtk_widget_show(window());

  {
    auto stop = wf::BusyFlagHold::take(wf::STOP_IN_FLIGHT);
    ASSERT_TRUE(stop);
    close_window();
    EXPECT_TRUE(visible());
    ASSERT_TRUE(wait_for_events(1));
    EXPECT_EQ(events[0], R"(close-notice {"busy":true,"trayShown":false})");
    EXPECT_FALSE(g_world->services.exit_requested());
  }
  close_window();
  EXPECT_EQ(g_world->services.exit_requested(), 0);

  g_world->host =
      std::make_unique<FakeTrayHost>(g_world->bus.address(), FakeTrayHost::Mode::host_registered);
}

TEST_F(Tray, AWindowLeftHiddenIsDressedAtItsFirstOpeningOnly) {
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window()), TRUE);
  wf::shell::desktop::owe_main_window_dressing();
  EXPECT_FALSE(visible());

  g_world->services.open_main_window();
  EXPECT_TRUE(pump_until([] { return visible(); }));
  EXPECT_FALSE(wf::shell::DRESS_OWED.load());
  EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(window())));

  // Dressed once: a later opening leaves the window as the person arranged it.
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window()), TRUE);
  hide();
  g_world->services.open_main_window();
  EXPECT_TRUE(pump_until([] { return visible(); }));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(window())));
}

TEST_F(Tray, TheFirstShowingShowsTheWindowDressed) {
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window()), TRUE);
  wf::shell::desktop::show_main_window_first(*g_world->main);
  EXPECT_TRUE(visible());
  EXPECT_FALSE(wf::shell::DRESS_OWED.load());
  EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(window())));
  // 1160 x 780 does not fit 768 pixels less two margins of 16: it is cut to 736 and centred.
  int x = 0, y = 0, width = 0, height = 0;
  EXPECT_TRUE(pump_until([&] {
    gtk_window_get_position(GTK_WINDOW(window()), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window()), &width, &height);
    return height == 736 && y == 16;
  })) << x
      << "," << y << " " << width << "x" << height;
  EXPECT_EQ(width, 1160);
  EXPECT_EQ(x, (1366 - 1160) / 2);
}

}  // namespace
