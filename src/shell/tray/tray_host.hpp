#pragma once
// Whether this desktop shows the tray icon: a tray host has registered with the
// StatusNotifierWatcher on the session bus, and this process built its icon.
//
// The question goes over the session bus and a watcher may be slow or hung, so every caller
// waits at most half a second; the probe runs on a short thread of its own that is left to
// finish after a caller gave up on it.

#include <chrono>

namespace wf::shell {

inline constexpr std::chrono::milliseconds tray_host_wait{500};

// Asks the session bus: Get("org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered")
// of org.freedesktop.DBus.Properties on "org.kde.StatusNotifierWatcher" at
// "/StatusNotifierWatcher", waiting at most 500 ms for the reply. The property's boolean;
// false on any error, time-out or reply of another type. Blocking; any thread.
bool registered_tray_host_on_bus();

// Set by the GTK shell once the tray icon exists. Without an icon (the indicator library is
// missing, or building the icon failed) a tray host is of no use: the window must not hide
// where nothing can bring it back.
void set_tray_icon_built(bool built);
bool tray_icon_built();

// True when the icon was built and a tray host answered within 500 ms that it is registered.
// Starts a probe thread and blocks its caller for at most about half a second; every call
// probes afresh.
bool tray_icon_shown();

}  // namespace wf::shell
