// The shell's services: a call reaches only the service filled in at that moment (nothing
// happens without one), a replaced service no longer hears anything, a service may replace
// itself while it runs, and an exit request is remembered with or without a loop to end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_services.hpp"
#include "core/json_text.hpp"
#include "shell/shell_services.hpp"

namespace {

using wf::shell::ShellServices;

TEST(ShellServices, OutcomesReachOnlyTheInstalledTrayService) {
  ShellServices services;
  // No service is installed yet, so this outcome is neither kept nor replayed: the first service's
  // list below starts with the next one.
  services.tray_status_changed(wf::TrayStatus(wf::json::Value{{"status", "ok"}}));  // none: dropped

  std::vector<std::string> first;
  std::vector<std::string> second;
  // An outcome is either a value or an error text, and the handler records whichever it holds, so
  // one list shows both kinds in order.
  services.set_tray_status(
      [&](const wf::TrayStatus& s) { first.push_back(s ? s->dump() : s.error()); });
  services.tray_status_changed(wf::TrayStatus(wf::json::Value{{"status", "ok"}}));
  services.tray_status_changed(wf::TrayStatus(wf::fail("control response was not JSON")));

  // Setting a service replaces the earlier one instead of adding to it: "late" lands in the second
  // list alone.
  services.set_tray_status(
      [&](const wf::TrayStatus& s) { second.push_back(s ? s->dump() : s.error()); });
  services.tray_status_changed(wf::TrayStatus(wf::json::Value("late")));

  // An empty function takes the service away, and the call after it is dropped just as it was
  // before the first one was set.
  services.set_tray_status({});
  services.tray_status_changed(wf::TrayStatus(wf::json::Value("gone")));

  EXPECT_EQ(first,
            (std::vector<std::string>{R"({"status":"ok"})", "control response was not JSON"}));
  EXPECT_EQ(second, (std::vector<std::string>{R"("late")"}));
}

TEST(ShellServices, AServiceMayRemoveItselfWhileItRuns) {
  ShellServices services;
  int calls = 0;
  // The handler clears the very slot it was called from, so the call in progress must not depend
  // on what that slot holds afterwards. The first outcome raises the count to 1 and the second
  // finds no service.
  services.set_tray_status([&](const wf::TrayStatus&) {
    ++calls;
    services.set_tray_status({});
  });
  services.tray_status_changed(wf::TrayStatus(wf::json::Value(1)));
  services.tray_status_changed(wf::TrayStatus(wf::json::Value(2)));
  EXPECT_EQ(calls, 1);
}

TEST(ShellServices, EachCallReachesItsOwnService) {
  ShellServices services;
  std::vector<std::string> seen;
  services.set_emit_event([&](std::string_view event, const wf::json::Value& payload) {
    // The event is a string_view, which has to become a std::string before it can be joined to the
    // prefix.
    seen.push_back("emit:" + std::string(event) + ":" + payload.dump());
  });
  services.set_tray_tooltip([&](const std::string& text) { seen.push_back("say:" + text); });
  services.set_open_main_window([&] { seen.push_back("open"); });
  services.set_app_exit([&](int status) { seen.push_back("exit:" + std::to_string(status)); });

  services.emit_to_main("link-opened", nullptr);
  services.say_in_the_tray("Wendlefax (public beta)");
  services.open_main_window();
  services.request_app_exit(3);

  // One shared list proves the order as well as the routing, and the nullptr payload arrives as
  // JSON null.
  EXPECT_EQ(seen, (std::vector<std::string>{"emit:link-opened:null", "say:Wendlefax (public beta)",
                                            "open", "exit:3"}));
}

TEST(ShellServices, AnExitRequestIsRememberedWithOrWithoutALoop) {
  ShellServices services;
  EXPECT_FALSE(services.exit_requested().has_value());
  // Status 0 is a real request, so it has to stay distinct from no request: the optional holds 0
  // here and is empty again only after forget_exit_request.
  services.request_app_exit(0);  // no loop to end yet
  EXPECT_EQ(services.exit_requested(), 0);
  services.forget_exit_request();
  EXPECT_FALSE(services.exit_requested().has_value());
}

TEST(ShellServices, WithoutAShellNothingHappensAndNoPageIsCarried) {
  wf::AppServices& none = wf::no_app_services();
  // The calls have no visible result to compare; the test is that each of them returns.
  none.tray_status_changed(wf::TrayStatus(wf::json::Value(1)));
  none.request_app_exit(0);
  none.emit_to_main("link-opened", nullptr);
  none.say_in_the_tray("text");
  none.open_main_window();
  EXPECT_EQ(none.page_assets(), nullptr);
  ShellServices services;
  EXPECT_EQ(services.page_assets(), nullptr);
}

}  // namespace
