// Following links: what a link records for the page, what it asks of the window and the
// page, what a refused link prints, and what each second-launch request does.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "shell/shell_services.hpp"
#include "shell/startup/link_panel.hpp"
#include "shell/startup/links.hpp"
#include "support/captured_stderr.hpp"

namespace {

namespace shell = wf::shell;
using shell::initial_link::Outcome;
using shell::initial_link::Panel;
using shell::initial_link::Refusal;
using shell::second_launch::Request;

// Services that record what is asked of the window and the page.
class LinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::take_link_panel();
    services.set_open_main_window([this] { note("open"); });
    services.set_emit_event([this](std::string_view event, const wf::json::Value& payload) {
      note("emit " + std::string(event) + " " + payload.dump());
    });
  }
  void TearDown() override { shell::take_link_panel();
  }

  void note(std::string what) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(what));
  }

  std::mutex mutex;
  std::vector<std::string> calls;
  shell::ShellServices services;
};

TEST_F(LinksTest, ALinkRecordsItsPanelOpensTheWindowAndTellsThePage) {
  shell::follow_link(Outcome::link(Panel::notifications), services);
  EXPECT_EQ(calls, (std::vector<std::string>{"open", "emit link-opened null"}));
  EXPECT_EQ(shell::take_link_panel(), "notifications");
  // The page takes each panel once.
  EXPECT_EQ(shell::take_link_panel(), std::nullopt);
}

TEST_F(LinksTest, TheLastLinkDecidesThePanel) {
  shell::follow_link(Outcome::link(Panel::notifications), services);
  shell::follow_link(Outcome::link(Panel::main), services);
  EXPECT_EQ(shell::take_link_panel(), std::nullopt);

  shell::follow_link(Outcome::link(Panel::main), services);
  shell::follow_link(Outcome::link(Panel::notifications), services);
  EXPECT_EQ(shell::take_link_panel(), "notifications");
}

TEST_F(LinksTest, ARefusedLinkIsOnlyReported) {
  shell::record_link_panel(std::string("notifications"));
  wf::test::CapturedStderr err;
  shell::follow_link(Outcome::refusal(Refusal::fragment), services);
  EXPECT_EQ(err.text(),
            "Wendlefax refused a link: it carries a fragment (a #), and no Wendlefax link takes "
            "one\n");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(shell::take_link_panel(), "notifications");
}

TEST_F(LinksTest, EachSecondLaunchRequestDoesItsPart) {
  shell::carry_out(Request::show, services);
  EXPECT_EQ(calls, std::vector<std::string>{"open"});
  EXPECT_EQ(shell::take_link_panel(), std::nullopt);

  calls.clear();
  shell::carry_out(Request::open_notifications, services);
  EXPECT_EQ(calls, (std::vector<std::string>{"open", "emit link-opened null"}));
  EXPECT_EQ(shell::take_link_panel(), "notifications");

  calls.clear();
  shell::record_link_panel(std::string("notifications"));
  shell::carry_out(Request::open_main, services);
  EXPECT_EQ(calls, (std::vector<std::string>{"open", "emit link-opened null"}));
  EXPECT_EQ(shell::take_link_panel(), std::nullopt);
}

TEST_F(LinksTest, TheLinksPluginActsOnlyWhenReadyAndOnlyOnALink) {
  // This program was started without a link: the ready event finds none to follow.
  shell::links_plugin_hook(shell::RunEvent::exit, services);
  shell::links_plugin_hook(shell::RunEvent::ready, services);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
