#include "desktop/main_window_showing.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "shell/tray/window_fit.hpp"

namespace wf::shell::desktop {

namespace {

// The page's ground colours in its light and dark appearance.
constexpr GdkRGBA light_ground{247.0 / 255.0, 250.0 / 255.0, 250.0 / 255.0, 1.0};
constexpr GdkRGBA dark_ground{4.0 / 255.0, 33.0 / 255.0, 44.0 / 255.0, 1.0};

bool ends_with_dark(std::string name) {
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.ends_with("-dark") || name.ends_with(":dark");
}

// The desktop's theme as GTK knows it: the dark preference, or a theme named as a dark one.
// A setting that cannot be read counts as light.
bool dark_theme(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  const bool dark = prefer_dark != FALSE || (theme != nullptr && ends_with_dark(theme));
  g_free(theme);
  return dark;
}

// One style provider for the window's background, changed in place on every dressing.
GtkCssProvider* ground_provider(GtkWidget* window) {
  static GtkCssProvider* provider = nullptr;
  if (provider == nullptr) provider = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return provider;
}

void colour(const MainWindowRef& main) {
  GtkWidget* window = GTK_WIDGET(main.window());
  const GdkRGBA& ground = dark_theme(window) ? dark_ground : light_ground;
  gchar* hex = g_strdup_printf("window { background-color: #%02X%02X%02X; }",
                               static_cast<unsigned>(ground.red * 255.0 + 0.5),
                               static_cast<unsigned>(ground.green * 255.0 + 0.5),
                               static_cast<unsigned>(ground.blue * 255.0 + 0.5));
  GError* error = nullptr;
  const gboolean loaded = gtk_css_provider_load_from_data(ground_provider(window), hex, -1, &error);
  g_free(hex);
  g_clear_error(&error);
  if (loaded && main.web_view() != nullptr) {
    webkit_web_view_set_background_color(main.web_view(), &ground);
  }
}

std::uint32_t physical(int logical, int scale) {
  const long long value = static_cast<long long>(logical) * scale;
  return value > 0 ? static_cast<std::uint32_t>(std::min<long long>(value, UINT32_MAX)) : 0;
}

// Sizes and centres the window on its monitor; a window without a monitor is left as it is.
void fit(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface == nullptr) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
  if (monitor == nullptr) return;
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(surface, &frame);
  int inner_width = 0;
  int inner_height = 0;
  gtk_window_get_size(window, &inner_width, &inner_height);

  const MonitorArea physical_area{area.x * scale, area.y * scale, physical(area.width, scale),
                                  physical(area.height, scale), static_cast<double>(scale)};
  const WindowFit placed =
      fit_window(physical_area, {physical(frame.width, scale), physical(frame.height, scale)},
                 {physical(inner_width, scale), physical(inner_height, scale)});
  if (placed.inner_size) {
    gtk_window_resize(window, std::max<int>(1, static_cast<int>(placed.inner_size->width) / scale),
                      std::max<int>(1, static_cast<int>(placed.inner_size->height) / scale));
  }
  gtk_window_move(window, placed.x / scale, placed.y / scale);
}

void bring_forward(GtkWindow* window) {
  gtk_window_deiconify(window);
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
}

}  // namespace

void dress_main_window(const MainWindowRef& main) {
  GtkWindow* window = main.window();
  if (window == nullptr) return;
  colour(main);
  gtk_window_set_skip_taskbar_hint(window, FALSE);
  fit(window);
}

void open_main_window_from_the_tray(const MainWindowRef& main) {
  if (GtkWindow* window = main.window()) bring_forward(window);
  // Taken even when the window is gone, so that dressing is owed at most once.
  if (DRESS_OWED.exchange(false) && main.window() != nullptr) dress_main_window(main);
}

void show_main_window_first(const MainWindowRef& main) {
  GtkWindow* window = main.window();
  if (window == nullptr) return;
  gtk_widget_show(GTK_WIDGET(window));
  dress_main_window(main);
}

CloseHandling close_handling_for(const MainWindowRef& main, AppServices& services) {
  CloseHandling handling = default_close_handling();
  const MainWindowRef* window = &main;
  handling.visible = [window]() -> std::optional<bool> {
    if (window->window() == nullptr) return std::nullopt;
    return gtk_widget_get_visible(GTK_WIDGET(window->window())) != FALSE;
  };
  handling.bring_forward = [window] {
    if (GtkWindow* gtk_window = window->window()) bring_forward(gtk_window);
  };
  handling.hide = [window] {
    if (GtkWindow* gtk_window = window->window()) gtk_widget_hide(GTK_WIDGET(gtk_window));
  };
  handling.quit = [&services] { services.request_app_exit(0); };
  // Through the shell's one door to the page, like every other event of the shell.
  handling.emit = [&services](std::string_view event, const json::Value& payload) {
    services.emit_to_main(event, payload);
  };
  return handling;
}

void install_close_handling(web::MainWindow& main, const MainWindowRef& ref,
                            AppServices& services) {
  set_close_handling(close_handling_for(ref, services));
  main.set_close_request_handler([] {
    const CloseOutcome outcome = handle_close_request(installed_close_handling());
    // Said at the debug level of the application's log domain, which GLib shows when
    // G_MESSAGES_DEBUG names it: a close leaves little else to see from outside.
    g_log("wendlefax", G_LOG_LEVEL_DEBUG, "main window close: %s", close_outcome_word(outcome));
  });
}

}  // namespace wf::shell::desktop
