#pragma once
// The tray's managed state, shared by the files of the GTK tray (not above them): the model
// and the three items that change, the icon, and the main window they act on. Created once by
// build_tray and kept for the rest of the run. Main thread, except `items`, whose model has
// its own lock.

#include <gtk/gtk.h>

#include <memory>

#include "desktop/indicator_library.hpp"
#include "desktop/main_window_ref.hpp"
#include "shell/shell_services.hpp"
#include "shell/tray/tray_menu_items.hpp"

namespace wf::shell::desktop {

struct TrayState {
  TrayMenuItems items{initial_menu_model()};
  GtkWidget* status_item = nullptr;      // owned by the menu
  GtkWidget* contribute_item = nullptr;  // owned by the menu
  GtkWidget* quit_item = nullptr;        // owned by the menu
  GtkWidget* menu = nullptr;             // one reference of ours
  AppIndicator* indicator = nullptr;     // one reference of ours; none without the library
  std::unique_ptr<MainWindowRef> main;
  // The shell's services, which the menu's items use to reach the page and the loop.
  ShellServices* services = nullptr;
  // True while the model is being applied: setting the check mark activates the item, which
  // is not a click.
  bool applying = false;
};

// The state, or nullptr before build_tray made it (or when no tray was built).
TrayState* tray_state();

// Posts the application of the held model to the items on the main loop; returns at once.
void apply_the_tray_menu();

// The menu-event handler: the clicked item's id. Main thread.
void tray_menu_clicked(std::string_view id);

}  // namespace wf::shell::desktop
