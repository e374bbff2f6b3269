// control_shutdown, app_quit and the tray's stop through the dispatcher and the task runtime,
// against fake daemons, a registry file and a fake systemctl. The shell's hooks are replaced by
// recorders, so each test sees whether the application was asked to end, what the page was
// told and what the tray said.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/busy_flags.hpp"
#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/commands.hpp"
#include "shell/shell_services.hpp"
#include "shell/stop/stop_commands.hpp"
#include "shell/stop/stop_everything.hpp"
#include "support/invoke_tool.hpp"
#include "support/reply_sinks.hpp"
#include "support/stop_world.hpp"

namespace {

using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::AgentAnswer;

// The refusals' words as the page shows them after "stop: ".
constexpr std::string_view stop_commands_stop_busy =
    "stop_busy: a stop is already running on this machine — its words will say what it stopped";
// One refusal covers both a pool ceremony and an install, so the tests expect the same words
// whichever flag is up.
constexpr std::string_view stop_commands_app_busy =
    "app_busy: Wendlefax is finishing a stop, a pool ceremony or an install — quit once it says "
    "it is done";

// What the shell's hooks were asked to do.
struct ShellRecord {
  // Guards the fields below: the hooks may run on a runtime thread or the tray's stop thread while
  // the test reads them.
  std::mutex lock;
  std::vector<int> exits;
  std::vector<std::pair<std::string, Value>> events;
  std::vector<std::string> tooltips;
  int windows_opened = 0;
  std::promise<void> window_opened;
  // A promise can be set only once and a second set_value would throw, so the window hook checks
  // this flag first.
  bool window_promise_used = false;
};

// A gate a fake daemon's answer waits behind, so a test decides when a stop may finish. Shared
// with the daemon's thread.
class Gate {
 public:
  // May be called more than once. The tray test opens the gate itself and again from its scope
  // guard, and without call_once the second set_value would throw.
  void open() {
    std::call_once(m_once, [this] { m_open.set_value(); });
  }
  void wait() const { m_wait.wait(); }

 private:
  std::once_flag m_once;
  std::promise<void> m_open;
  // Built from m_open's future, so it must be declared after m_open. Being a shared future, it
  // lets wait() be const and be called again once the gate is open.
  std::shared_future<void> m_wait = m_open.get_future().share();
};

// Runs the commands as the page does: call() hands a page call to the dispatcher, which starts it
// on the task runtime, and the services' hooks write into `shell` what they were asked to do. The
// busy flags are globals outside the fixture, so a test that takes one must let it go before
// TearDown.
class StopCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    services.set_app_exit([this](int status) {
      std::lock_guard lock(shell.lock);
      shell.exits.push_back(status);
    });
    services.set_emit_event([this](std::string_view event, const Value& payload) {
      std::lock_guard lock(shell.lock);
      shell.events.emplace_back(std::string(event), payload);
    });
    services.set_tray_tooltip([this](const std::string& text) {
      std::lock_guard lock(shell.lock);
      shell.tooltips.push_back(text);
    });
    services.set_open_main_window([this] {
      std::lock_guard lock(shell.lock);
      ++shell.windows_opened;
      // The promise is kept only by an opening that follows an event. The second tray click opens
      // the window before any event was sent, so it does not wake a test that waits for the end of
      // the stop.
      if (!shell.window_promise_used && !shell.events.empty()) {
        shell.window_promise_used = true;
        shell.window_opened.set_value();
      }
    });
  }

  void TearDown() override {
    // No stop, refusal or failure may leave a busy flag behind.
    EXPECT_FALSE(wf::STOP_IN_FLIGHT.load());
    // The flags belong to the process and not to the fixture, so one left up would make later
    // tests fail as busy.
    EXPECT_FALSE(wf::POOL_CEREMONY_IN_FLIGHT.load());
    EXPECT_FALSE(wf::PACKAGE_INSTALL_IN_FLIGHT.load());
  }

  // Sends one command the way the page would and blocks until its reply arrives. There is no time
  // limit, so a command that never answers hangs the test.
  wf::Result<Value> call(const std::string& name, Value args = Value::object()) {
    auto sink = std::make_shared<wf::test::FutureAnswer>();
    auto answer = sink->future();
    wf::PageCall page_call{name, std::move(args), {}, "main", wf::Reply(sink), &services};
    wf::dispatch::handle_page_call(dispatcher, std::move(page_call));
    return answer.get();
  }

  // Copies the list under the lock. The mutex is not recursive, so a caller must not already hold
  // shell.lock.
  std::vector<int> exits() {
    std::lock_guard lock(shell.lock);
    return shell.exits;
  }

  // Makes the home daemon's stop fail with the control client's words for a missing socket.
  std::string home_down() {
    // With the agent gone, stop_everything() is run once for real and its error text is kept as
    // the expected words. What the world holds at that moment shapes the text: memberships added
    // later change the words of the next stop.
    world.daemon.agent.stop();
    auto words = wf::shell::stop_everything();
    EXPECT_FALSE(words.has_value());
    // EXPECT_FALSE does not end the function, so a stop that unexpectedly succeeded gives an empty
    // string instead of reading an error that is not there.
    return words ? std::string() : words.error();
  }

  // Members are destroyed in reverse order, so the fake daemons and files outlast the runtime and
  // the hooks that use them.
  wf::test::StopWorld world;
  // The hooks set in SetUp write here, so it is declared before the services and the runtime and
  // outlives both.
  ShellRecord shell;
  // What the shell would do for the commands; outlives every task of the runtime below.
  wf::shell::ShellServices services;
  wf::TaskRuntime runtime;
  // The starter refers to the runtime and the dispatcher to the starter, which fixes the order of
  // these three.
  wf::dispatch::RuntimeStarter starter{runtime};
  wf::dispatch::Dispatcher dispatcher{wf::shell::shell_commands(), starter};
};

TEST_F(StopCommands, BothAreAsynchronousShellCommands) {
  for (const char* name : {"control_shutdown", "app_quit"}) {
    const auto* entry = dispatcher.find(name);
    // An ASSERT, because the next line reads through the pointer.
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->kind, wf::CommandKind::async) << name;
  }
}

TEST_F(StopCommands, ShutdownAnswersTheReceiptAndStays) {
  world.add_membership("guest-a");
  // Without a pool record the receipt's hub is null, and there would be no "stopped" to check.
  world.hold_pool();
  auto answer = call("control_shutdown");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["everyMembership"], true);
  EXPECT_EQ((*answer)["hub"]["stopped"], true);
  EXPECT_EQ((*answer)["memberships"][0]["stopped"], true);
  EXPECT_EQ(world.daemon.agent.requests("shutdown").size(), 1u);
  EXPECT_TRUE(exits().empty());
  // The stop was complete, yet no exit was asked for: neither the hook nor the remembered request
  // saw one. That is what sets control_shutdown apart from app_quit.
  EXPECT_FALSE(services.exit_requested().has_value());
}

TEST_F(StopCommands, ShutdownPassesTheStopsOwnWordsUnchanged) {
  const std::string words = home_down();
  auto answer = call("control_shutdown");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), words);
  // rfind with position 0 can match only at the start, so this is a "starts with" check.
  EXPECT_EQ(answer.error().rfind("the home daemon did not answer (", 0), 0u);
}

TEST_F(StopCommands, HomeDaemonRefusingIsARejectionOfShutdown) {
  // The daemon is up and answers, but says no. The refusal's code and detail are joined as
  // "shutdown_refused: busy" inside the error.
  world.daemon.agent.on("shutdown", AgentAnswer::refused("shutdown_refused", "busy"));
  auto answer = call("control_shutdown");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "the home daemon refused to stop (shutdown_refused: busy)");
}

TEST_F(StopCommands, WhileAnotherStopRunsBothRefuseAndLeaveItsClaimAlone) {
  // Holds the flag the way a running stop would, so both commands meet it already taken.
  auto claim = wf::BusyFlagHold::take(wf::STOP_IN_FLIGHT);
  ASSERT_TRUE(claim.has_value());
  // app_quit is called with anyway set to true, which shows that "anyway" does not get past a
  // running stop.
  for (const auto& [name, args] : std::vector<std::pair<std::string, Value>>{
           {"control_shutdown", Value::object()}, {"app_quit", Value{{"anyway", true}}}}) {
    SCOPED_TRACE(name);
    auto answer = call(name, args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), stop_commands_stop_busy);
    // A refused command must not clear a flag it did not raise, or a third stop could start beside
    // the first.
    EXPECT_TRUE(wf::STOP_IN_FLIGHT.load());
  }
  // No connection at all means that both refusals came before any daemon was contacted.
  EXPECT_EQ(world.daemon.agent.connections(), 0u);
  claim->release();
  EXPECT_TRUE(exits().empty());
}

TEST_F(StopCommands, QuitRefusesWhileACeremonyOrAnInstallRuns) {
  // The hold lives for one pass of the loop, so each flag is tried on its own.
  for (auto* flag : {&wf::POOL_CEREMONY_IN_FLIGHT, &wf::PACKAGE_INSTALL_IN_FLIGHT}) {
    auto busy = wf::BusyFlagHold::take(*flag);
    ASSERT_TRUE(busy.has_value());
    auto answer = call("app_quit", Value{{"anyway", true}});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), stop_commands_app_busy);
    // The quit's own claim ended with the refusal.
    EXPECT_FALSE(wf::STOP_IN_FLIGHT.load());
  }
  EXPECT_EQ(world.daemon.agent.connections(), 0u);
  EXPECT_TRUE(exits().empty());
}

TEST_F(StopCommands, QuitArgumentsAreCheckedBeforeAnythingRuns) {
  struct Case {
    Value args;
    std::string error;
  };
  // In order: the required key is missing, `anyway` has the wrong type, and `shown` has the wrong
  // type although `anyway` is good. The last shows that an optional key is still checked when it
  // is given.
  const std::vector<Case> cases = {
      {Value::object(),
       "invalid args `anyway` for command `app_quit`: command app_quit missing required key "
       "anyway"},
      {Value{{"anyway", "yes"}},
       "invalid args `anyway` for command `app_quit`: invalid type: string \"yes\", expected a "
       "boolean"},
      {Value{{"anyway", true}, {"shown", 3}},
       "invalid args `shown` for command `app_quit`: invalid type: integer `3`, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    auto answer = call("app_quit", c.args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_EQ(world.daemon.agent.connections(), 0u);
  EXPECT_TRUE(exits().empty());
}

TEST_F(StopCommands, QuitAfterAStopThatFinishedEndsTheApplication) {
  // Here `anyway` is false and the quit still goes through, because the stop itself succeeded. A
  // null `shown` is accepted like a missing one.
  auto answer = call("app_quit", Value{{"anyway", false}, {"shown", nullptr}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["stopped"], true);
  EXPECT_EQ((*answer)["receipt"]["everyMembership"], true);
  // The world holds no pool record, so there is no hub to stop.
  EXPECT_EQ((*answer)["receipt"]["hub"], nullptr);
  // Exactly one exit, with status 0.
  EXPECT_EQ(exits(), std::vector<int>{0});
  EXPECT_EQ(services.exit_requested(), 0);
}

TEST_F(StopCommands, QuitAfterAFailedStopNeedsTheSameWordsConfirmed) {
  const std::string words = home_down();
  struct Case {
    const char* name;
    Value args;
    bool quits;
  };
  // A failed stop ends the application only with `anyway` true and `shown` either absent, null or
  // equal to the new failure's words. The comparison is exact: the third case adds one space and
  // is refused.
  const std::vector<Case> cases = {
      {"not anyway", Value{{"anyway", false}}, false},
      {"not anyway, shown ignored", Value{{"anyway", false}, {"shown", words}}, false},
      {"anyway with other words shown", Value{{"anyway", true}, {"shown", words + " "}}, false},
      {"anyway with these words shown", Value{{"anyway", true}, {"shown", words}}, true},
      {"anyway with nothing shown", Value{{"anyway", true}}, true},
      {"anyway with null shown", Value{{"anyway", true}, {"shown", nullptr}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by the whole loop, so a request left by a case that quits would make
    // the next check of exit_requested meaningless.
    services.forget_exit_request();
    // The recorded exits pile up over the cases, so each one is judged by how many it added.
    const std::size_t exits_before = exits().size();
    auto answer = call("app_quit", c.args);
    if (c.quits) {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      // The quit goes ahead, but the answer still carries the failure; "stopped" stays false.
      EXPECT_EQ(*answer, (Value{{"error", words}, {"stopped", false}}));
      EXPECT_EQ(exits().size(), exits_before + 1);
      EXPECT_EQ(services.exit_requested(), 0);
    } else {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), words);
      EXPECT_EQ(exits().size(), exits_before);
      EXPECT_FALSE(services.exit_requested().has_value());
    }
  }
}

TEST_F(StopCommands, NewFailureWordsAreNotTheOnesTheUserConfirmed) {
  // Taken while no membership is registered, so these words lack the part about memberships that
  // the next failure will have.
  const std::string first = home_down();
  // The next stop fails differently: a membership appeared meanwhile.
  world.add_membership("guest-a");
  // The user agreed to `first`, but the stop run by this call fails with longer words. They
  // differ, so the new text comes back as an error and must be confirmed again.
  auto answer = call("app_quit", Value{{"anyway", true}, {"shown", first}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_NE(answer.error(), first);
  EXPECT_EQ(answer.error(), first +
                                " — every membership's daemon was asked anyway: 1 of 1 "
                                "stopping");
  EXPECT_TRUE(exits().empty());
}

TEST_F(StopCommands, ACeremonyThatStartsDuringTheStopKeepsTheApplication) {
  std::optional<wf::BusyFlagHold> ceremony;
  // The ceremony's flag goes up while the home daemon is answering, which is after the quit's
  // check at its start has passed. Only a second check, made after the stop, can notice it.
  world.daemon.agent.on("shutdown", [&](const wf::test::AgentRequest&) {
    ceremony = wf::BusyFlagHold::take(wf::POOL_CEREMONY_IN_FLIGHT);
    return AgentAnswer::ok();
  });
  // Even with `anyway` true and a stop that worked, the ceremony wins.
  auto answer = call("app_quit", Value{{"anyway", true}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), stop_commands_app_busy);
  // The daemons stay stopped; only the exit is dropped.
  EXPECT_EQ(world.daemon.agent.requests("shutdown").size(), 1u);
  EXPECT_TRUE(exits().empty());
  EXPECT_FALSE(wf::STOP_IN_FLIGHT.load());
  ASSERT_TRUE(ceremony.has_value());
  // Lowers the ceremony's flag, which TearDown expects to find down.
  ceremony.reset();
}

TEST_F(StopCommands, TheTraysStopReportsThroughTheHooksAndEndsItsClaim) {
  world.hold_pool();
  auto gate = std::make_shared<Gate>();
  // The handler keeps its own share of the gate, because it stays with the fixture's daemon after
  // the test body has ended.
  world.daemon.agent.on("shutdown", [gate](const wf::test::AgentRequest&) {
    gate->wait();
    return AgentAnswer::ok();
  });
  // A test that fails early must not leave the daemon's thread waiting.
  struct OpenAtEnd {
    std::shared_ptr<Gate> gate;
    ~OpenAtEnd() { gate->open(); }
  } open_at_end{gate};
  auto window = shell.window_opened.get_future();

  // Returns true once the stop has started and does not wait for it: the daemon's answer is still
  // held behind the gate here.
  ASSERT_TRUE(wf::shell::stop_everything_from_the_tray(services));
  // Once the daemon has the request, the stop is surely under way and cannot finish before the
  // gate opens, so the checks that follow do not race with it.
  ASSERT_TRUE(world.daemon.agent.wait_for_requests(1, 30s));
  EXPECT_TRUE(wf::STOP_IN_FLIGHT.load());

  // While the tray's stop runs: a second click only brings the window forward, and the page's
  // stop commands are refused as busy.
  EXPECT_FALSE(wf::shell::stop_everything_from_the_tray(services));
  {
    // Held only for this block. The hooks need the same mutex, so keeping it during the rest of
    // the test would block the stop's report.
    std::lock_guard lock(shell.lock);
    // The one opening comes from the second click. No event was sent yet, so the promise behind
    // `window` is still unset.
    EXPECT_EQ(shell.windows_opened, 1);
    EXPECT_TRUE(shell.events.empty());
  }
  auto busy = call("control_shutdown");
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error(), stop_commands_stop_busy);
  busy = call("app_quit", Value{{"anyway", true}});
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error(), stop_commands_stop_busy);

  gate->open();
  // Ready once the window is opened after the event, with a limit so that a lost report fails the
  // test instead of hanging it.
  ASSERT_EQ(window.wait_for(30s), std::future_status::ready);
  // The window may open shortly before the claim is let go, so the flag is polled, at most 3000
  // times 10 ms, or 30 seconds.
  for (int i = 0; i < 3000 && wf::STOP_IN_FLIGHT.load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(wf::STOP_IN_FLIGHT.load());

  std::lock_guard lock(shell.lock);
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].first, "stopped-from-the-tray");
  EXPECT_EQ(shell.events[0].second["stopped"], true);
  EXPECT_EQ(shell.events[0].second["receipt"]["hub"]["stopped"], true);
  EXPECT_EQ(shell.tooltips,
            std::vector<std::string>{"Wendlefax stopped on this machine — this machine's hub "
                                     "and its database stopped too"});
  // One opening from the second click and one from the finished stop.
  EXPECT_EQ(shell.windows_opened, 2);
  // The second click and both page commands were turned away before they reached the daemon, so it
  // was asked once in all.
  EXPECT_EQ(world.daemon.agent.requests("shutdown").size(), 1u);
  EXPECT_TRUE(shell.exits.empty());
}

TEST_F(StopCommands, AFailedTrayStopIsToldInTheTooltipAndToThePage) {
  const std::string words = home_down();
  // run_tray_stop takes over a claim that is already held, so the test raises the flag itself and
  // moves the hold in. The call runs on this thread, and by its return the flag must be down.
  auto claim = wf::BusyFlagHold::take(wf::STOP_IN_FLIGHT);
  ASSERT_TRUE(claim.has_value());
  wf::shell::run_tray_stop(std::move(*claim), services);
  EXPECT_FALSE(wf::STOP_IN_FLIGHT.load());

  std::lock_guard lock(shell.lock);
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].second, (Value{{"error", words}, {"stopped", false}}));
  EXPECT_EQ(shell.tooltips, std::vector<std::string>{"Wendlefax's stop: " + words});
  // The window comes forward after a failure too, not only after a stop that worked.
  EXPECT_EQ(shell.windows_opened, 1);
}

// Without a GTK shell (the invoke tool) nothing ends the process on a quit: the request is
// only remembered, and the answer is still given, so a script can read what the stop did.
TEST_F(StopCommands, TheInvokeToolGivesTheQuitAnswerAndEndsNormally) {
  world.add_membership("guest-a");
  // Runs the command in the separate tool and not through the fixture's dispatcher, so the result
  // has to be read from its exit status and its output.
  auto run = wf::test::run_invoke({"app_quit", "{\"anyway\":false}"});
  EXPECT_EQ(run.status, 0) << run.err;
  // One line is expected, the JSON reply, with the command's answer under "ok".
  ASSERT_EQ(run.lines.size(), 1u) << run.err;
  auto line = wf::json::parse(run.lines[0]);
  ASSERT_TRUE(line.has_value()) << run.lines[0];
  EXPECT_EQ((*line)["ok"]["stopped"], true);
  EXPECT_EQ((*line)["ok"]["receipt"]["memberships"][0]["membershipId"], "guest-a");
  // The fixture's fake daemon got the request, so the tool really carried out the stop in this
  // world.
  EXPECT_EQ(world.daemon.agent.requests("shutdown").size(), 1u);
}

}  // namespace
