#pragma once
// Bringing the main window forward, dressed for its first showing, and what closing it does.
// Main thread only, except where a function says otherwise.

#include <atomic>

#include "desktop/main_window_ref.hpp"
#include "shell/tray/close_notice.hpp"

namespace wf::shell {

// Set when a login start leaves the main window hidden; the next opening from the tray (or a
// second launch, or a link) dresses the window and clears it, once.
inline std::atomic<bool> DRESS_OWED{false};

}  // namespace wf::shell

namespace wf::shell::desktop {

// Colours the window and its web view for the desktop's theme (light #F7FAFA, dark #04212C),
// shows it in the task bar, fits it inside its monitor with a margin and centres it. A window
// not yet on a monitor is only coloured. Every failure is ignored.
void dress_main_window(const MainWindowRef& main);

// Unminimises, shows and focuses the window; then dresses it when that was owed.
void open_main_window_from_the_tray(const MainWindowRef& main);

// The first showing at start-up, when the window is to be seen: shows it (a failed show is
// ignored) and dresses it.
void show_main_window_first(const MainWindowRef& main);

// The close handling with this window's operations (visibility, bring forward, hide), and the
// events and the application exit of the shell's services.
CloseHandling close_handling_for(const MainWindowRef& main, AppServices& services);

// Makes the window's close request run the close decision, and lets app_close_notice_seen
// act on the same window (ref refers to main).
void install_close_handling(web::MainWindow& main, const MainWindowRef& ref,
                            AppServices& services);

}  // namespace wf::shell::desktop
