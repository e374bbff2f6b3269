#pragma once
// The tray icon and its menu: the entry points of the setup hook.
//
//   // The setup hook's steps (setup_hook.hpp), on the main thread, main window made and hidden:
//   steps.build_tray = [](AppShell& app) {
//     return build_tray(app.main_window(), app.services());
//   };
//   steps.leave_hidden = [](AppShell&) { owe_main_window_dressing(); };
//   steps.show_first = [](AppShell& app) { show_main_window_first(app.main_window()); };
//
// build_tray, once:
// - builds the menu (status line, Contribute, Open Wendlefax, Add a device, Vistrel, Stop
//   everything now, Quit) with the words of a status not yet asked, and the tray icon "zelph"
//   with the tooltip "Wendlefax (public beta)" through libayatana-appindicator3, opened at run
//   time. Without that library the application runs on without an icon (one line on standard
//   error says why) and build_tray still succeeds; the close handling then treats the desktop
//   as having no tray, so the window is never hidden out of reach;
// - plugs the tray into the status readings (the services' tray_status_changed): every status
//   outcome recomputes the menu model and, only when it changed, applies it on the main loop;
// - fills in the services it provides (shell_services.hpp): the tray tooltip, and bringing the
//   main window forward dressed when that is owed (replacing the shell's plain presenting);
//   its events reach the page through the services' emit_to_main;
// - makes the main window's close request run the close decision (close_notice.hpp).
// Its errors (a menu item, the icon's picture or the icon that cannot be built) are meant to
// end the start: "the tray shell failed to start".
//
// The main window and the services must outlive the event loop; build_tray keeps only weak
// pointers to the window.

#include "core/result.hpp"
#include "desktop/main_window_showing.hpp"
#include "shell/shell_services.hpp"
#include "web/main_window.hpp"

namespace wf::shell::desktop {

Status build_tray(web::MainWindow& main, ShellServices& services);

// The first showing at start-up when the window is to be seen: shows it and dresses it.
void show_main_window_first(web::MainWindow& main);

// A login start on a desktop with a tray leaves the window hidden: the first opening from the
// tray, a second launch or a link dresses it (DRESS_OWED).
void owe_main_window_dressing();

}  // namespace wf::shell::desktop
