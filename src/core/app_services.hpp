#pragma once
// What the application's windows, tray and event loop do for the code below them. The status
// command, the stop, the quit command, the watchers and the links need to refresh the tray
// menu, end the application, tell the page something, set the tray's tooltip and bring the
// main window forward or show a desktop notification, but those live in the GTK shell, above the layers that do the work.
// The shell hands one AppServices object down: to every page call (PageCall::services) and,
// at construction, to the watchers and listeners it starts.
//
// The base class is what a process without a shell gets (the invoke tool, most tests): every
// call does nothing and no page files are carried. The shell's own implementation carries
// each call to its window or tray; every member may be called from any thread and must not
// wait for the main loop, because synchronous commands call them from there.

#include <string>
#include <string_view>

#include "core/json_fwd.hpp"
#include "core/result.hpp"

namespace wf::assets {
struct AssetTable;
}

namespace wf {

// The outcome of one daemon "status" request, as the status command answered it: the
// daemon's answer, or the error text when the daemon could not be asked or did not confirm
// this machine.
using TrayStatus = Result<json::Value>;

class AppServices {
 public:
  AppServices() = default;
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;
  virtual ~AppServices() = default;

  // Hands one status outcome to the tray, which rebuilds its menu model from it and applies
  // it on the main thread only when something changed.
  virtual void tray_status_changed(const TrayStatus& status);
  // Ends the application with this exit status: the request goes to the event loop; when the
  // loop can no longer take it, the shell cleans up and the process exits at once.
  virtual void request_app_exit(int status);
  // Emits one event with its payload (null when it has nothing to say) to the web view
  // labelled "main" only; an emission error is the shell's to ignore.
  virtual void emit_to_main(std::string_view event, const json::Value& payload);
  // Sets the tray icon's tooltip.
  virtual void say_in_the_tray(const std::string& text);
  // Unminimises, shows and focuses the main window (and dresses it when that is owed).
  virtual void open_main_window();
  // Shows one desktop notification; the outcome is not looked at.
  virtual void notify_desktop(const std::string& title, const std::string& body);
  // The page files the program carries, or nullptr where no page is served.
  virtual const assets::AssetTable* page_assets() const;
};

// The services of a process without a shell; shared, since it holds nothing.
AppServices& no_app_services();

}  // namespace wf
