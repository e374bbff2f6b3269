#pragma once
// The one door through which the daemon's status reaches the tray menu.
//
// The status command and the signed-stop watcher hand every outcome of a daemon "status"
// request here: the daemon's answer as a JSON value, or the error text when the daemon could
// not be asked or did not confirm this machine. The tray itself lives in the GTK
// shell, above the layers that read the status, so the shell plugs its refresh routine in as a
// hook when it builds the tray: it receives the outcome, builds the menu model from it
// (reading the personal pool record only for an answered status), compares it with the model
// it shows and applies it on the main thread only when something changed.
//
// Until the shell installs a hook (no tray built, a test, the invoke tool) the outcome is
// dropped, which is exactly what a missing tray means.
//
// Both functions may be called from any thread. The hook runs on the calling thread, outside
// every lock of this module, so it may take its own locks and post to the main loop; it must
// not block on the main thread, because the status command calls it from there.

#include <functional>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::shell {

// The outcome of one daemon "status" request, as the status command answered it.
using TrayStatus = Result<json::Value>;
using TrayStatusHook = std::function<void(const TrayStatus&)>;

// Installs the hook that refreshes the tray; an empty function removes it. A call that is
// running keeps the hook it started with.
void set_tray_status_hook(TrayStatusHook hook);

// Hands one status outcome to the installed hook; nothing happens without one.
void tray_status_changed(const TrayStatus& status);

}  // namespace wf::shell
