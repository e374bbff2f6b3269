#pragma once
// What the application's windows, tray and event loop do for the code below them. The stop,
// the quit command and the tray's stop thread need to end the application, tell the page
// something, set the tray's tooltip and bring the main window forward, but those live in the
// GTK shell, above the layers that do the work. The shell installs one hook for each when it
// is built.
//
// Until the shell installs a hook (no window or tray built, a test, the invoke tool) the call
// does nothing, except that an exit request is still remembered, so that whoever runs the
// commands without a shell can tell that the application asked to end (app_exit_requested).
//
// Every function may be called from any thread; each hook runs on the calling thread, outside
// every lock of this module. A hook that touches GTK must therefore carry its work to the main
// loop itself (the tray's stop thread and the blocking workers call these), and must not wait
// for the main loop, because synchronous commands call them from there.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.hpp"

namespace wf::shell {

// Ends the application with this exit status: the request goes to the event loop; when the
// loop can no longer take it, the shell cleans up and the process exits at once.
using AppExitHook = std::function<void(int status)>;
// Emits one event with its payload (null when it has nothing to say) to the web view
// labelled "main" only; an emission error is the shell's to ignore.
using EmitEventHook = std::function<void(std::string_view event, const json::Value& payload)>;
// Sets the tray icon's tooltip.
using TrayTooltipHook = std::function<void(const std::string& text)>;
// Unminimises, shows and focuses the main window (and dresses it when that is owed).
using OpenMainWindowHook = std::function<void()>;

// Each setter replaces its hook; an empty function removes it. A call already running keeps
// the hook it started with.
void set_app_exit_hook(AppExitHook hook);
void set_emit_event_hook(EmitEventHook hook);
void set_tray_tooltip_hook(TrayTooltipHook hook);
void set_open_main_window_hook(OpenMainWindowHook hook);

// Asks the application to end with the status. Remembered (see app_exit_requested) and then
// handed to the hook, when there is one.
void request_app_exit(int status);
// The status of the last exit request of this process, or nothing when none was made.
std::optional<int> app_exit_requested();
// Forgets the remembered request; for tests that quit more than once.
void forget_app_exit_request();

void emit_to_main(std::string_view event, const json::Value& payload);
void say_in_the_tray(const std::string& text);
void open_main_window_from_the_tray();

}  // namespace wf::shell
