#pragma once
// app_window_state: whether the main window runs beside a tray icon ("with-tray") or is the
// only way to reach the application ("window-only"), and which panel a followed link left for
// it.
//
// The page asks at load, whenever it becomes visible and after every followed link, so the
// tray question is cached: a probe younger than two whole seconds answers for it, and while
// one probe is in flight every other caller is told "no tray host" at once instead of
// starting another. A probe that takes longer than half a second counts as "no tray host"
// for its caller; its late answer still lands in the record for the next caller.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/json_text.hpp"
#include "core/task_runtime.hpp"

namespace wf::shell {

class WindowTrayProbe {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::function<bool()> probe;             // the bus question; blocking
    std::function<Clock::time_point()> now;  // the monotonic clock
    std::chrono::milliseconds wait{500};     // how long a caller waits for a probe
    std::chrono::seconds fresh_for{2};       // how long a recorded probe answers
  };

  explicit WindowTrayProbe(Options options);

  // Whether a tray host is present, by the rules above. Waits on the runtime's blocking pool.
  bool tray_host_present(TaskRuntime& runtime);

  struct State;  // shared with probe threads that outlive their caller

 private:
  Options m_options;
  std::shared_ptr<State> m_state;
};

// WINDOW_TRAY_PROBE: the application's probe, asking the session bus (registered_tray_host_on_bus)
// and only when the tray icon was built.
WindowTrayProbe& window_tray_probe();

// The answer {mode: "with-tray" | "window-only", panel: text or null}.
json::Value window_state_answer(bool tray_host, std::optional<std::string> panel);

}  // namespace wf::shell
