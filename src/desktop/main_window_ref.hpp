#pragma once
// What the tray and the close handling keep of the main window: weak pointers to its GTK
// window and web view, cleared by GObject when they go. Unlike the MainWindow handle it does
// not move, so callbacks registered once may point to it for the rest of the run. Main thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "web/main_window.hpp"

namespace wf::shell::desktop {

class MainWindowRef {
 public:
  explicit MainWindowRef(const web::MainWindow& main);
  ~MainWindowRef();
  MainWindowRef(const MainWindowRef&) = delete;
  MainWindowRef& operator=(const MainWindowRef&) = delete;

  GtkWindow* window() const { return m_window != nullptr ? GTK_WINDOW(m_window) : nullptr; }
  WebKitWebView* web_view() const { return m_view; }

 private:
  GtkWidget* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
};

}  // namespace wf::shell::desktop
