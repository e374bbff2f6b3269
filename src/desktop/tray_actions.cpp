// What the tray menu's items do. Most bring the main window forward and tell its page what
// the person chose, so that a choice made in the menu is judged and worded exactly like the
// same choice made in the window. Opening Vistrel and stopping everything run natively on
// threads of their own: the page may be busy or hung, and the main thread must stay free.

#include "core/task_runtime.hpp"
#include "page/page_assets.hpp"
#include <system_error>
#include <thread>
#include "desktop/tray_state.hpp"
#include "shell/stop/stop_everything.hpp"
#include "vistrel/vistrel_app.hpp"

namespace wf::shell::desktop {

namespace {

// Starts the body as a task of its own; a task that cannot be started (the runtime logs it)
// leaves the click unanswered, as a click the desktop lost would.
template <class F>
void on_own_thread(F&& body) {
  TaskRuntime::shared().spawn(std::forward<F>(body));
}

void vistrel_thread(AppServices& services) {
  const assets::AssetTable* carried = services.page_assets();
  Result<json::Value> opened = vistrel::open(carried != nullptr ? *carried : assets::AssetTable{});
  if (opened) return;
  services.open_main_window();
  services.emit_to_main("vistrel-from-the-tray", json::Value{{"error", opened.error()}});
}

void contribute(TrayState& tray) {
  const tray_menu::MenuModel model = tray.items.shown();
  // GTK has already flipped the mark on the click; put it back to what the daemon says. The
  // page decides and writes, and the next status reading moves the mark.
  apply_the_tray_menu();
  tray.services->open_main_window();
  if (model.contribute_enabled) {
    tray.services->emit_to_main("contribute-from-the-tray", json::Value{{"enabled", !model.contribute_checked}});
  }
}

}  // namespace

void tray_menu_clicked(std::string_view id) {
  TrayState* tray = tray_state();
  if (tray == nullptr || tray->applying) return;
  AppServices& services = *tray->services;
  if (id == tray_menu::id_open) {
    services.open_main_window();
  } else if (id == tray_menu::id_quit) {
    services.request_app_exit(0);
  } else if (id == tray_menu::id_vistrel) {
    on_own_thread([&services] { vistrel_thread(services); });
  } else if (id == tray_menu::id_contribute) {
    contribute(*tray);
  } else if (id == tray_menu::id_add_device) {
    services.open_main_window();
    services.emit_to_main("add-device-from-the-tray", nullptr);
  } else if (id == tray_menu::id_stop_everything) {
    stop_everything_from_the_tray(services);
  }
}

}  // namespace wf::shell::desktop
