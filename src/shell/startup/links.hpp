#pragma once
// Following wendlefax:// links, and the run-loop events the running copy acts on.
//
// A link reaches the running copy in one of two ways: on its own command line (followed once,
// when the event loop is ready, by the "links" plugin hook) or from a second copy through the
// second-launch listener. Either way follow_link records the panel the link names for the
// page (LINK_PANEL, taken by app_window_state), brings the main window forward and tells the
// page with the event "link-opened"; the page then reads the window state. A refused link is
// only reported on standard error and changes nothing.
//
// The window and the page are reached through the shell's services (core/app_services.hpp),
// so everything here runs without GTK and may be called from any thread.

#include "core/app_services.hpp"
#include "shell/startup/initial_link.hpp"
#include "shell/startup/second_launch.hpp"

namespace wf::shell {

inline constexpr std::string_view link_opened_event = "link-opened";

// The run-loop events the shell reports: the loop has started (once per run), and the loop has
// ended and the application is exiting.
enum class RunEvent { ready, exit };

// Follows one link outcome: a refusal prints "Wendlefax refused a link: {reason}" and does
// nothing else; a link records its panel ("notifications", or none for the main page), opens
// the main window and emits "link-opened" (null) to the page.
void follow_link(const initial_link::Outcome& outcome, AppServices& services);

// What the second-launch listener does for each request: "S" opens the main window, "O" and
// "N" follow a link to the main page or to the notifications panel.
void carry_out(second_launch::Request request, AppServices& services);

// The hook of the "links" plugin: on the ready event it follows the start-up link, if the
// command line held one; every other event is ignored.
void links_plugin_hook(RunEvent event, AppServices& services);

// The run-event callback: on the exit event the second-launch listener is aborted (which
// removes its socket file); every other event is ignored.
void on_run_event(RunEvent event);

}  // namespace wf::shell
