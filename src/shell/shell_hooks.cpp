/*
 * Keeps the process-wide hooks in one slot each, beside the last exit status asked for. A setter
 * swaps the shared pointer in its slot; a call takes its own copy under the slot's lock and runs
 * the hook after the lock is released. An empty slot makes the call do nothing.
 */
#include "shell/shell_hooks.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace wf::shell {

namespace {

// One installed hook. It is shared so that a call in flight keeps its copy alive while
// another thread replaces it.
template <class F>
class HookSlot {
 public:
  void set(F hook) {
    std::shared_ptr<const F> next;
    // An empty function is stored as a null pointer, so callers need only test the pointer and
    // never invoke an empty std::function.
    if (hook) next = std::make_shared<const F>(std::move(hook));
    std::lock_guard lock(m_lock);
    m_hook = std::move(next);
  }
  std::shared_ptr<const F> get() const {
    std::lock_guard lock(m_lock);
    return m_hook;
  }

 private:
  mutable std::mutex m_lock;
  std::shared_ptr<const F> m_hook;
};

HookSlot<AppExitHook> g_exit;
HookSlot<EmitEventHook> g_emit;
HookSlot<TrayTooltipHook> g_tooltip;
HookSlot<OpenMainWindowHook> g_open;

// Guards only the remembered status; each slot has its own lock.
std::mutex g_exit_request_lock;
std::optional<int> g_exit_request;

}  // namespace

void set_app_exit_hook(AppExitHook hook) { g_exit.set(std::move(hook)); }
void set_emit_event_hook(EmitEventHook hook) { g_emit.set(std::move(hook)); }
void set_tray_tooltip_hook(TrayTooltipHook hook) { g_tooltip.set(std::move(hook)); }
void set_open_main_window_hook(OpenMainWindowHook hook) { g_open.set(std::move(hook)); }

void request_app_exit(int status) {
  {
    // The status is stored first and the lock dropped before the hook runs, so a hook can call
    // app_exit_requested and read this status. Holding the lock would deadlock it, as std::mutex
    // is not recursive.
    std::lock_guard lock(g_exit_request_lock);
    g_exit_request = status;
  }
  if (auto hook = g_exit.get()) (*hook)(status);
}

std::optional<int> app_exit_requested() {
  std::lock_guard lock(g_exit_request_lock);
  return g_exit_request;
}

void forget_app_exit_request() {
  std::lock_guard lock(g_exit_request_lock);
  g_exit_request.reset();
}

void emit_to_main(std::string_view event, const json::Value& payload) {
  if (auto hook = g_emit.get()) (*hook)(event, payload);
}

void say_in_the_tray(const std::string& text) {
  if (auto hook = g_tooltip.get()) (*hook)(text);
}

void open_main_window_from_the_tray() {
  if (auto hook = g_open.get()) (*hook)();
}

}  // namespace wf::shell
