// What the tray menu's items do. Most bring the main window forward and tell its page what
// the person chose, so that a choice made in the menu is judged and worded exactly like the
// same choice made in the window. Opening Vistrel and stopping everything run natively on
// threads of their own: the page may be busy or hung, and the main thread must stay free.

#include "core/task_runtime.hpp"
#include "shell/gtk/tray_state.hpp"
#include "shell/shell_hooks.hpp"
#include "shell/stop_everything.hpp"
#include "vistrel/vistrel_app.hpp"

namespace wf::shell::gtk {

namespace {

// Starts the body as a task of its own; a task that cannot be started (the runtime logs it)
// leaves the click unanswered, as a click the desktop lost would.
template <class F>
void on_own_thread(F&& body) {
  TaskRuntime::shared().spawn(std::forward<F>(body));
}

void vistrel_thread() {
  Result<json::Value> opened = vistrel::open();
  if (opened) return;
  shell::open_main_window_from_the_tray();
  emit_to_main("vistrel-from-the-tray", json::Value{{"error", opened.error()}});
}

void contribute(TrayState& tray) {
  const tray_menu::MenuModel model = tray.items.shown();
  // GTK has already flipped the mark on the click; put it back to what the daemon says. The
  // page decides and writes, and the next status reading moves the mark.
  apply_the_tray_menu();
  shell::open_main_window_from_the_tray();
  if (model.contribute_enabled) {
    emit_to_main("contribute-from-the-tray", json::Value{{"enabled", !model.contribute_checked}});
  }
}

}  // namespace

void tray_menu_clicked(std::string_view id) {
  TrayState* tray = tray_state();
  if (tray == nullptr || tray->applying) return;
  if (id == tray_menu::id_open) {
    shell::open_main_window_from_the_tray();
  } else if (id == tray_menu::id_quit) {
    request_app_exit(0);
  } else if (id == tray_menu::id_vistrel) {
    on_own_thread(vistrel_thread);
  } else if (id == tray_menu::id_contribute) {
    contribute(*tray);
  } else if (id == tray_menu::id_add_device) {
    shell::open_main_window_from_the_tray();
    emit_to_main("add-device-from-the-tray", nullptr);
  } else if (id == tray_menu::id_stop_everything) {
    stop_everything_from_the_tray();
  }
}

}  // namespace wf::shell::gtk
