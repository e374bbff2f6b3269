#include "e2e_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace wf::test {

namespace fs = std::filesystem;

namespace {

const char* program_path(Program program) {
  switch (program) {
    case Program::shown_page: return WF_SHOWN_PAGE_PROGRAM;
    case Program::screens_standin: return WF_SCREENS_PROGRAM;
    // Leaving the switch here instead of adding a default lets the compiler warn when a new
    // Program has no case.
    case Program::shipped: break;
  }
  return WF_APP_PROGRAM;
}

}  // namespace

std::string look_suffix(Look look) { return look == Look::night ? "-night" : "-day"; }

void WindowRun::SetUp() {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is missing, so there is no display to run on";
  display.emplace(display_screen());
  screen.emplace();
  ASSERT_TRUE(screen->connected()) << "cannot open " << display->name();
  input.emplace();
  ASSERT_TRUE(input->connected()) << "the display offers no XTEST";
  a11y.emplace();
  ASSERT_EQ(a11y->problem(), "");
  // An ASSERT inside arrange_world only leaves that function; this wrapper makes SetUp stop too,
  // so arrange never works on a half-built world.
  ASSERT_NO_FATAL_FAILURE(arrange_world());
  ASSERT_NO_FATAL_FAILURE(arrange());
}

// The reverse of the order in SetUp, so what is connected to the display goes before the display
// itself. After a skipped SetUp the optionals are empty and the resets do nothing.
void WindowRun::TearDown() {
  a11y.reset();
  input.reset();
  screen.reset();
  display.reset();
}

std::unique_ptr<ProgramRun> WindowRun::start_app(std::string_view ready_call, const Launch& launch) {
  std::map<std::string, std::string> env = launch.env;
  // Set after the copy, so it replaces a value the launch brought. GLib prints this domain's debug
  // messages only when it is named here.
  env["G_MESSAGES_DEBUG"] = "wendlefax";
  if (launch.look == Look::night) {
    // GTK reads the person's settings file; the preference reaches both the window's ground
    // and the page's prefers-color-scheme.
    const fs::path config = own_dir() / "config";
    fs::create_directories(config / "gtk-3.0");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the program starts.
    std::ofstream(config / "gtk-3.0" / "settings.ini")
        << "[Settings]\ngtk-application-prefer-dark-theme=true\n";
    env["XDG_CONFIG_HOME"] = config.string();
  }
  auto app = std::make_unique<ProgramRun>(program_path(launch.program), std::vector<std::string>{},
                                          env);
  app->keep_output_at(log_path());
  EXPECT_TRUE(app->wait_for_output(ready_call, launch.ready_times)) << app->error_output();
  // The window can exist before it is mapped or has a readable size, so all three are awaited. A
  // timeout is recorded but does not leave the function, which is why `window` is tested again
  // below.
  EXPECT_TRUE(eventually([&] {
    window = screen->window_titled(window_title);
    return window && screen->viewable(*window) && screen->area_of(*window);
  }));
  if (window) area = screen->area_of(*window).value_or(area);
  // The suites read the page through the accessibility bus: the program registered there.
  EXPECT_TRUE(eventually([&] { return !read_accessibles("wendlefax").empty(); }))
      << "the program is not on the accessibility bus\n" << app->error_output();
  return app;
}

fs::path WindowRun::log_path() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test == nullptr ? "run" : std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  // Each call counts as a run, so it belongs once in each start. The second run of Suite.Case gets
  // "Suite.Case-2.log"; slashes in the names of parameterised tests became underscores above, as
  // they would otherwise make folders.
  if (++m_runs > 1) name += "-" + std::to_string(m_runs);
  return build_dir() / "test-artifacts" / "logs" / (name + ".log");
}

// The returned reference is to `seen` itself, so the next reading changes what the caller holds.
const std::vector<Accessible>& WindowRun::read_page() {
  seen = read_accessibles("wendlefax");
  return seen;
}

// Role and name must match exactly. The pointer leads into `seen` and is good only until the page
// is read again; null means no match in this one reading, without waiting.
const Accessible* WindowRun::find(std::string_view role, std::string_view name) {
  const auto& all = read_page();
  auto it = std::find_if(all.begin(), all.end(), [&](const Accessible& a) {
    return a.role == role && a.name == name && a.states.find("visible") != std::string::npos;
  });
  return it == all.end() ? nullptr : &*it;
}

bool WindowRun::page_shows_words(std::string_view words) { return shows_words(read_page(), words); }

bool WindowRun::shows(std::string_view words, std::chrono::seconds limit) {
  return eventually([&] { return page_shows_words(words); }, limit);
}

// Finds the words as part of a longer name or text, so "Saved" matches "Saved just now". The match
// is case-sensitive and must lie within one accessible: words split over two are not found.
bool WindowRun::page_holds_words(std::string_view words) {
  const auto& all = read_page();
  return std::any_of(all.begin(), all.end(), [&](const Accessible& a) {
    return a.states.find("visible") != std::string::npos &&
           (a.name.find(words) != std::string::npos || a.text.find(words) != std::string::npos);
  });
}

bool WindowRun::holds(std::string_view words, std::chrono::seconds limit) {
  return eventually([&] { return page_holds_words(words); }, limit);
}

bool WindowRun::appears(std::string_view role, std::string_view name, std::chrono::seconds limit) {
  return eventually([&] { return present(role, name); }, limit);
}

// Prints the last reading without taking a new one, so a failure message shows what the failed
// check saw. Accessibles that are not visible are listed too, with their states.
std::string WindowRun::everything_named() const {
  std::string out;
  for (const auto& a : seen) {
    if (a.name.empty() && a.text.empty()) continue;
    out += a.role + ": " + a.name + " [" + a.states + "] " + a.text.substr(0, 300) + "\n";
  }
  return out;
}

XScreen::Picture WindowRun::capture_when(
    const std::function<bool(const XScreen::Picture&)>& settled, std::source_location where) {
  return wf::test::capture_when(*screen, settled, where);
}

// Waits for enough colours but not for stillness, so it suits a page that keeps moving;
// capture_still waits for both.
XScreen::Picture WindowRun::capture_drawn(std::source_location where) {
  return capture_when([&](const XScreen::Picture& p) { return distinct_colours(p, area) > 16; },
                      where);
}

XScreen::Picture WindowRun::capture_still(std::source_location where) {
  return wf::test::capture_still(*screen, area, where);
}

void WindowRun::keep(const std::string& name, std::source_location where) {
  wf::test::keep(capture_still(where), name);
}

void DaemonRun::serve_app_gateway() {
  const fs::path run_dir = daemon.agent.path().parent_path();
  ::chmod(run_dir.c_str(), 0700);
  gateway.emplace(run_dir / "app-gateway.json");
  // The answer is built at each request, so apps registered later appear in the next status. The
  // handler reads `gateway`, which therefore has to be filled before it is installed.
  daemon.agent.on("status", [this](const AgentRequest&) {
    json::Value status = daemon.status_ok(node_id);
    status["policyStatus"] = "loaded";
    status["policy"] = json::Value{{"enabled", true}, {"effectiveAppConnections", true}};
    status["eligibility"] = "eligible";
    status["apps"] = gateway->registry().apps();
    return AgentAnswer::json(status);
  });
}

void PoolRun::arrange_world() {
  fs::create_directories(root / "pool");
  home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", socket().string());
  home.set_env("ZELPH_HUB_HOME", hub_dir().string());
  // The stand-in's hub answers on this machine, past any proxy of the person's.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "ALL_PROXY"}) {
    home.unset_env(name);
  }
  home.set_env("no_proxy", "127.0.0.1,localhost");
  home.set_env("NO_PROXY", "127.0.0.1,localhost");
  if (world.tools) {
    fs::create_directories(root / "tools");
    for (const char* verb : {"activate", "deactivate"}) {
      std::ofstream(root / "tools" / (std::string(verb) + ".sh"))
          << "#!/bin/sh\nexec \"" << standin().string() << "\" " << verb << " \"$@\"\n";
    }
    home.set_env("ZELPH_TRAY_ACTIVATE_TOOL", (root / "tools" / "activate.sh").string());
    home.set_env("ZELPH_TRAY_DEACTIVATE_TOOL", (root / "tools" / "deactivate.sh").string());
  }
  if (world.standin_agent) home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", standin().string());
  if (!world.agent_executable.empty()) {
    home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", world.agent_executable);
  }
  if (world.started) start_pool();
}

void PoolRun::start_pool(bool first_run) {
  std::vector<std::string> args{"--socket", socket().string(), "--hub-home", hub_dir().string(),
                                "--log", request_log().string()};
  if (first_run) {
    home.set_env("ZELPH_AGENT_STATE_PATH", state_path().string());
    args.insert(args.end(), {"--first-run", "--state", state_path().string()});
  } else {
    args.push_back("--seed");
  }
  pool.emplace(standin(), args);
  ASSERT_TRUE(pool->wait_for_output("ready")) << pool->error_output();
}

fs::path PoolRun::standin() const { return build_dir() / "wendlefax-standin-pool"; }

// All the words must be on the same line, in any order. The log is read anew at each call, so this
// can be polled with eventually().
bool PoolRun::logged(std::initializer_list<std::string_view> words) const {
  std::istringstream lines(read_file(request_log()));
  for (std::string line; std::getline(lines, line);) {
    if (std::all_of(words.begin(), words.end(),
                    [&](std::string_view w) { return line.find(w) != std::string::npos; })) {
      return true;
    }
  }
  return false;
}

}  // namespace wf::test
