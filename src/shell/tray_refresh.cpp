#include "shell/tray_refresh.hpp"

#include <memory>
#include <mutex>

namespace wf::shell {

namespace {

// The hook is shared so that a call in flight keeps its copy alive while another thread
// replaces it.
std::mutex g_hook_lock;
std::shared_ptr<const TrayStatusHook> g_hook;

}  // namespace

void set_tray_status_hook(TrayStatusHook hook) {
  std::shared_ptr<const TrayStatusHook> next;
  if (hook) next = std::make_shared<const TrayStatusHook>(std::move(hook));
  std::lock_guard lock(g_hook_lock);
  g_hook = std::move(next);
}

void tray_status_changed(const TrayStatus& status) {
  std::shared_ptr<const TrayStatusHook> hook;
  {
    std::lock_guard lock(g_hook_lock);
    hook = g_hook;
  }
  if (hook) (*hook)(status);
}

}  // namespace wf::shell
