#include "desktop/tray.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/failure_log.hpp"
#include "core/io_error.hpp"
#include "core/unique_fd.hpp"
#include "core/main_loop_reply.hpp"
#include "desktop/tray_state.hpp"
#include "shell/tray/tray_host.hpp"
#include "shell/tray/tray_icon_image.hpp"

namespace wf::shell::desktop {

namespace {

constexpr const char* icon_name = "wendlefax-tray";

TrayState* g_tray = nullptr;  // made once, kept for the run

// The icon's picture on disk, for the tray host to read: one file in a directory of its own
// under the user's private runtime directory, written afresh at every start (the process ends
// without cleaning up, so a fixed place keeps runs from leaving copies behind). It is staged
// and renamed into place, so a host reading it meanwhile sees a whole picture.
Result<std::string> write_icon_picture() {
  const std::string dir = std::string(g_get_user_runtime_dir()) + "/wendlefax-tray";
  auto failed = [](const std::string& what) {
    return fail("the tray icon's picture could not be written: " + what);
  };
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failed(io_error_text(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return failed(io_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return failed(dir + " is not a directory");

  const std::string file = dir + "/" + icon_name + ".png";
  const std::string staged = file + ".next";
  UniqueFd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return failed(io_error_text(errno));
  const auto bytes = tray_icon_png();
  if (auto written = write_all(fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                          bytes.size()));
      !written) {
    return failed(written.error());
  }
  fd.reset();
  if (::rename(staged.c_str(), file.c_str()) != 0) return failed(io_error_text(errno));
  return dir;
}

void activate_cb(GtkMenuItem* /*item*/, gpointer id) {
  try {
    tray_menu_clicked(static_cast<const char*>(id));
  } catch (...) {
    log_swallowed("tray menu: a click");
    // Nothing may cross into GLib; a failed action leaves the menu as it was.
  }
}

// One item with its id; the id strings are the constants of tray_menu.hpp, which live for the
// whole run.
GtkWidget* add_item(GtkWidget* menu, GtkWidget* item, std::string_view id) {
  g_signal_connect(item, "activate", G_CALLBACK(activate_cb), const_cast<char*>(id.data()));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  gtk_widget_show(item);
  return item;
}

void add_separator(GtkWidget* menu) {
  GtkWidget* separator = gtk_separator_menu_item_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
  gtk_widget_show(separator);
}

GtkWidget* labelled(std::string_view text) {
  return gtk_menu_item_new_with_label(std::string(text).c_str());
}

void build_menu(TrayState& tray) {
  const tray_menu::MenuModel model = tray.items.shown();
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  tray.menu = menu;

  tray.status_item = add_item(menu, labelled(model.status_line), tray_menu::id_status);
  gtk_widget_set_sensitive(tray.status_item, FALSE);
  GtkWidget* contribute =
      gtk_check_menu_item_new_with_label(std::string(tray_menu::label_contribute).c_str());
  gtk_widget_set_sensitive(contribute, model.contribute_enabled ? TRUE : FALSE);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(contribute),
                                 model.contribute_checked ? TRUE : FALSE);
  tray.contribute_item = add_item(menu, contribute, tray_menu::id_contribute);
  add_separator(menu);
  add_item(menu, labelled(tray_menu::label_open), tray_menu::id_open);
  add_item(menu, labelled(tray_menu::label_add_device), tray_menu::id_add_device);
  add_item(menu, labelled(tray_menu::label_vistrel), tray_menu::id_vistrel);
  add_separator(menu);
  add_item(menu, labelled(tray_menu::label_stop_everything), tray_menu::id_stop_everything);
  add_separator(menu);
  tray.quit_item = add_item(menu, labelled(model.quit_label), tray_menu::id_quit);
}

// The model applied to the three items that change, in this order: status text, contribute
// enabled, contribute checked, quit text.
void apply_now() {
  TrayState* tray = g_tray;
  if (tray == nullptr) return;
  const tray_menu::MenuModel model = tray->items.shown();
  tray->applying = true;
  gtk_menu_item_set_label(GTK_MENU_ITEM(tray->status_item), model.status_line.c_str());
  gtk_widget_set_sensitive(tray->contribute_item, model.contribute_enabled ? TRUE : FALSE);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(tray->contribute_item),
                                 model.contribute_checked ? TRUE : FALSE);
  gtk_menu_item_set_label(GTK_MENU_ITEM(tray->quit_item), model.quit_label.c_str());
  tray->applying = false;
}

// Runs fn now on the main thread, or carries it there from any other thread.
void on_main_thread(std::move_only_function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
  } else {
    post_to_context(nullptr, std::move(fn));
  }
}

Status build_indicator(TrayState& tray) {
  const Result<IndicatorLibrary>& library = indicator_library();
  if (!library) {
    std::fprintf(stderr, "Wendlefax runs without a tray icon: %s\n", library.error().c_str());
    return {};
  }
  auto dir = write_icon_picture();
  if (!dir) return fail(std::move(dir.error()));
  AppIndicator* indicator =
      library->new_with_path(std::string(tray_menu::icon_id).c_str(), icon_name,
                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir->c_str());
  if (indicator == nullptr) return fail("the tray icon could not be built");
  library->set_title(indicator, std::string(tray_menu::default_tooltip).c_str());
  library->set_menu(indicator, GTK_MENU(tray.menu));
  library->set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  tray.indicator = indicator;
  return {};
}

void install_services(TrayState& tray) {
  const MainWindowRef* main = tray.main.get();
  ShellServices& services = *tray.services;
  services.set_open_main_window(
      [main] { on_main_thread([main] { open_main_window_from_the_tray(*main); }); });
  services.set_tray_tooltip([](const std::string& text) {
    on_main_thread([text] {
      TrayState* state = g_tray;
      if (state == nullptr || state->indicator == nullptr) return;
      if (const auto& library = indicator_library()) {
        library->set_title(state->indicator, text.c_str());
      }
    });
  });
  if (tray.indicator != nullptr) {
    services.set_tray_status([](const TrayStatus& outcome) {
      if (TrayState* state = g_tray) {
        show_in_the_tray_menu(state->items, outcome, holds_hub_here, apply_the_tray_menu);
      }
    });
  }
}

}  // namespace

TrayState* tray_state() { return g_tray; }

void apply_the_tray_menu() { post_to_context(nullptr, apply_now); }

Status build_tray(web::MainWindow& main, ShellServices& services) {
  if (g_tray != nullptr) return fail("the tray is already built");
  auto tray = std::make_unique<TrayState>();
  tray->main = std::make_unique<MainWindowRef>(main);
  tray->services = &services;
  build_menu(*tray);
  if (Status built = build_indicator(*tray); !built) {
    g_object_unref(tray->menu);
    return built;
  }
  g_tray = tray.release();
  set_tray_icon_built(g_tray->indicator != nullptr);
  install_services(*g_tray);
  install_close_handling(main, *g_tray->main, services);
  return {};
}

void show_main_window_first(web::MainWindow& main) {
  if (TrayState* tray = g_tray) {
    show_main_window_first(*tray->main);
  } else {
    const MainWindowRef ref(main);
    show_main_window_first(ref);
  }
}

void owe_main_window_dressing() { DRESS_OWED.store(true); }

}  // namespace wf::shell::desktop
