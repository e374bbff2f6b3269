// The window while commands wait long: a hardware scan the daemon holds for up to 20 s and a
// keyring ceremony whose program never ends. Neither may hold up the page: the status keeps
// being read (page calls and daemon requests while the scan is still held), Depth still closes
// and opens, and when the scan's answer comes the page shows it.
//
// The scan asked from My machine is held by a gate the test opens itself (25 s at the most),
// and whether it was still held when each check passed is read from the gate, so nothing here
// depends on how fast the machine is. A main thread that waited on the scan would page-call
// nothing until the hold ran out, and one that waited on the ceremony would never again.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "core/json_text.hpp"
#include "e2e_run.hpp"
#include "support/fake_agent.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::ProgramRun;
using wf::test::XScreen;
using wf::test::alike;
using wf::test::eventually;

constexpr const char* wait_node = "e2e-node";
// My machine's scan line while a scan runs, and once it was answered.
constexpr const char* scanning_words = "scanning hardware…";
constexpr const char* scanned_words = "scan finished; the daemon adopts this vector at its next heartbeat";

// Holds each hardware-scan answer while the gate is closed, until the test opens it, 25 s at
// the most (the program gives the scan 30 s); an open gate answers at once.
struct ScanGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  // A scan came while the gate was closed, and that scan has been answered.
  std::atomic<bool> held{false};
  std::atomic<bool> answered{false};

  AgentAnswer hold() {
    std::unique_lock lock(mutex);
    if (!open) {
      held = true;
      changed.wait_for(lock, 25s, [&] { return open; });
      answered = true;
    }
    return AgentAnswer::ok(
        {{"hardware", {{"cpuCores", 8}, {"memoryBytes", 17179869184LL}, {"gpus", Value::array()}}}});
  }
  void close() {
    std::lock_guard lock(mutex);
    open = false;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
};

class LongWaitEndToEnd : public wf::test::DaemonRun {
 protected:
  void arrange() override {
    Value status = daemon.status_ok(wait_node);
    status["policyStatus"] = "loaded";
    status["policy"] = Value{{"enabled", true}};
    status["eligibility"] = "eligible";
    daemon.agent.on("status", status);
    daemon.agent.on("shutdown", AgentAnswer::ok());
    daemon.agent.on("hardware-scan",
                    [gate = gate](const wf::test::AgentRequest&) { return gate->hold(); });

    // The keyring ceremony's program: says it started, then never ends on its own.
    ceremony_pid = daemon.home.root() / "ceremony.pid";
    agent_program = daemon.home.root() / "fake-keyring-agent";
    std::ofstream(agent_program) << "#!/bin/sh\necho $$ > '" << ceremony_pid.string()
                                 << ".part'\nmv '" << ceremony_pid.string() << ".part' '"
                                 << ceremony_pid.string() << "'\nexec sleep 100000\n";
    ::chmod(agent_program.c_str(), 0700);
  }

  void TearDown() override {
    gate->release();
    // The ceremony never ends by itself; it is this test's own process to end.
    std::ifstream pid_file(ceremony_pid);
    pid_t pid = 0;
    if (pid_file >> pid && pid > 0) ::kill(pid, SIGKILL);
    DaemonRun::TearDown();
  }

  std::unique_ptr<ProgramRun> start() {
    auto app = start_app("page call control_status",
                         {.env = {{"ZELPH_TRAY_AGENT_EXECUTABLE", agent_program}}});
    EXPECT_TRUE(app->wait_for_output("page call control_hardware_scan")) << app->output();
    EXPECT_TRUE(eventually([&] { return !daemon.agent.requests("hardware-scan").empty(); }));
    return app;
  }

  // Opens Depth from the window-only band and waits for the view to change.
  XScreen::Picture open_depth() {
    // The Surface may still stand scrolled where Depth was left; from its top the band shows
    // where it is clicked.
    keys().take_keyboard();
    input->key("Home");
    const XScreen::Picture surface = capture_still();
    EXPECT_TRUE(keys().open_depth());
    capture_when([&](const XScreen::Picture& p) { return alike(p, surface, area) < 0.6; });
    return capture_still();
  }

  // From Consent rails' heading: opens the section of that title.
  XScreen::Picture open_section(const std::string& title) {
    const XScreen::Picture before = capture_still();
    EXPECT_TRUE(keys().open_section(title));
    capture_when([&](const XScreen::Picture& p) { return alike(p, before, area) < 0.9; });
    return capture_still();
  }

  // How often the status was read so far: daemon requests and page calls.
  struct StatusReads {
    std::size_t requests = 0;
    std::size_t calls = 0;
  };
  StatusReads status_reads(const ProgramRun& app) {
    return {daemon.agent.requests("status").size(), app.count("page call control_status")};
  }

  // The page reads the status at least three more times than `before`, each a page call and a
  // request.
  bool status_keeps_being_read(const ProgramRun& app, StatusReads before) {
    return eventually([&] {
      const StatusReads now = status_reads(app);
      return now.requests >= before.requests + 3 && now.calls >= before.calls + 3;
    });
  }
  bool status_keeps_being_read(const ProgramRun& app) {
    return status_keeps_being_read(app, status_reads(app));
  }

  std::shared_ptr<ScanGate> gate = std::make_shared<ScanGate>();
  fs::path ceremony_pid;
  fs::path agent_program;
};

TEST_F(LongWaitEndToEnd, AHeldHardwareScanLeavesThePageWorkingAndIsShownWhenItComes) {
  // The scan at start-up is answered at once; the one asked from My machine is held, so the
  // hold begins where the walk stands.
  gate->release();
  auto app = start();
  open_depth();
  open_section("My machine");
  ASSERT_TRUE(holds(scanned_words)) << everything_named();
  gate->close();
  ASSERT_TRUE(keys().focus("Scan hardware")) << everything_named();
  input->key("Return");
  ASSERT_TRUE(eventually([&] { return gate->held.load(); })) << app->output();
  const StatusReads at_hold = status_reads(*app);
  ASSERT_TRUE(holds(scanning_words)) << everything_named();
  EXPECT_FALSE(gate->answered) << "the scan was answered before its waiting words were read";

  // Escape leaves Depth and Depth opens again on My machine, which still waits.
  const XScreen::Picture depth = capture_still();
  input->key("Escape");
  capture_when([&](const XScreen::Picture& p) { return alike(p, depth, area) < 0.6; });
  const XScreen::Picture scanning = open_depth();
  EXPECT_TRUE(page_holds_words(scanning_words)) << everything_named();
  EXPECT_FALSE(gate->answered) << "Depth opened only after the scan was answered";
  keep(scanning, "long-wait-scan-held.png");
  EXPECT_TRUE(status_keeps_being_read(*app, at_hold)) << app->output();
  EXPECT_FALSE(gate->answered) << "the status was read only after the scan was answered";

  // The answer comes; My machine's scan line changes from the scanning words to it.
  gate->release();
  ASSERT_TRUE(holds(scanned_words)) << everything_named();
  keep(capture_still(), "long-wait-scan-answered.png");
  EXPECT_TRUE(gate->answered);
  EXPECT_EQ(daemon.agent.requests("hardware-scan").size(), 2u);
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(LongWaitEndToEnd, AKeyringCeremonyThatNeverEndsLeavesThePageWorking) {
  // Here the ceremony alone waits: the scan is answered at once.
  gate->release();
  auto app = start();
  open_depth();
  const XScreen::Picture storage = open_section("Pooled storage");
  keep(storage, "long-wait-storage.png");
  ASSERT_TRUE(wf::test::PageKeys(*input, *window, area).focus("Create recovery codes"));
  input->key("Return");
  ASSERT_TRUE(app->wait_for_output("page call seal_keyring_init")) << app->output();
  ASSERT_TRUE(eventually([&] { return fs::exists(ceremony_pid); })) << app->output();

  // The ceremony's program runs on, and the page reads the status.
  EXPECT_TRUE(status_keeps_being_read(*app)) << app->output();

  // Escape takes the view back to the Surface, and Depth opens again.
  const XScreen::Picture depth = capture_still();
  keep(depth, "long-wait-keyring-running.png");
  input->key("Escape");
  capture_when([&](const XScreen::Picture& p) { return alike(p, depth, area) < 0.6; });
  keep(capture_still(), "long-wait-surface.png");
  open_depth();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
