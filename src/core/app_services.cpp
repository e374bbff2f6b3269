/*
 * Gives each service call a body that does nothing, so callers can use the shared fallback object
 * without testing for a shell.
 */
#include "core/app_services.hpp"

namespace wf {

void AppServices::tray_status_changed(const TrayStatus&) {}
void AppServices::request_app_exit(int) {}
void AppServices::emit_to_main(std::string_view, const json::Value&) {}
void AppServices::say_in_the_tray(const std::string&) {}
void AppServices::open_main_window() {}
void AppServices::notify_desktop(const std::string&, const std::string&) {}
// Callers must allow for this null.
const assets::AssetTable* AppServices::page_assets() const { return nullptr; }

AppServices& no_app_services() {
  static AppServices none;
  return none;
}

}  // namespace wf
