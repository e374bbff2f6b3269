#pragma once
// libayatana-appindicator3, opened at run time. The application runs without it (no tray icon
// then), so it is never linked: the library is opened once and the few functions the tray
// uses are taken from it by name. Its header gives the types only.

#include <gtk/gtk.h>
#include <libayatana-appindicator3-0.1/libayatana-appindicator/app-indicator.h>

#include "core/result.hpp"

namespace wf::shell::desktop {

struct IndicatorLibrary {
  decltype(&app_indicator_new_with_path) new_with_path = nullptr;
  decltype(&app_indicator_set_status) set_status = nullptr;
  decltype(&app_indicator_set_menu) set_menu = nullptr;
  decltype(&app_indicator_set_title) set_title = nullptr;
  decltype(&app_indicator_set_icon_full) set_icon_full = nullptr;
};

// The library's functions, or why they could not be had (the loader's words). The first call
// opens the library; it then stays loaded for the life of the process.
const Result<IndicatorLibrary>& indicator_library();

}  // namespace wf::shell::desktop
