// minimal_webview: the baseline of bench/startup_bench.sh. The least a WebKitGTK program does
// to show a page: one window of the main window's size with one web view, a blank page whose
// only script sends one message to the native side, and a line "first-message" on standard
// output when that message arrives. It then runs until it is ended, so that its memory can be
// read with the page loaded. It paints the way the application paints: the same choice
// (apply_painting_choice, CPU painting when the machine has no GPU render node) made the same
// way, before GTK starts, and under CPU painting the same request for no hardware acceleration
// on its web view, so that the two programs are compared like with like.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "page/painting_choice.hpp"

namespace {

constexpr const char* blank_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>blank</title></head><body>"
    "<script>window.webkit.messageHandlers.bench.postMessage('loaded');</script>"
    "</body></html>";

void message_cb(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* /*result*/,
                gpointer /*data*/) {
  std::printf("first-message\n");
  std::fflush(stdout);
}

gboolean quit_cb(gpointer /*data*/) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  wf::page::apply_painting_choice();
  gtk_init(&argc, &argv);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-received::bench", G_CALLBACK(message_cb), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "bench");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  if (wf::page::painting_in_force() == wf::page::Painting::cpu) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1160, 780);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), blank_page, "about:blank");
  g_unix_signal_add(SIGTERM, &quit_cb, nullptr);
  gtk_main();
  return 0;
}
