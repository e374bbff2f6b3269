#pragma once
// The main window: a GTK window made from the application context's window definition, holding
// the one web view labelled "main" that shows the carried page.
//
//   auto context = wf::generated_context::inner(wf::assets::embedded_assets());
//   auto main = wf::web::create_main_window(context, wf::dispatch::app_dispatcher());
//   main.set_close_request_handler([&] { /* decide what closing does */ });
//   ... the setup hook shows it: gtk_window_present(main.window());
//   auto events = main.emitter();            // copyable, for any thread
//   events.emit("link-opened", nullptr);
//
// What create_main_window sets up, on the main thread:
// - the window, hidden (it is created at start, shown by the setup hook), titled and sized
//   from the definition (inner size 1160 x 780, at least 720 x 560), kept out of the task
//   bar, with the context's window icon;
// - a web context of its own with the page scheme registered as secure (page_scheme.hpp);
// - the page bridge (page_bridge.hpp) in the view's content manager, handing page calls to the
//   dispatcher's gate with the label "main";
// - navigation held to the page scheme's own origin: a link or script that would take the
//   view anywhere else is not followed, and no page opens a new window;
// - the page address (index.html in the page scheme) loading.
//
// Closing: a close request never destroys the window. Until a handler is set the window just
// hides; set_close_request_handler replaces that with the caller's decision (hide, notice, quit).
//
// The context and the dispatcher must outlive the window. The handle is move-only and destroys
// the window when it goes; main thread only, except for the emitter.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "core/json_text.hpp"
#include "page/app_context.hpp"
#include "web/page_bridge.hpp"

namespace wf::dispatch {
class Dispatcher;
}

namespace wf::web {

class MainWindow;

// Sends events to the page of one window from any thread: the event is carried to the main
// loop and delivered there if the window still exists; otherwise it is dropped.
class PageEmitter {
 public:
  PageEmitter() = default;
  void emit(std::string event, json::Value payload) const;

  struct Target;  // defined in the source

 private:
  friend class MainWindow;
  explicit PageEmitter(std::weak_ptr<Target> target) : m_target(std::move(target)) {}
  std::weak_ptr<Target> m_target;
};

class MainWindow {
 public:
  MainWindow() = default;
  MainWindow(MainWindow&&) noexcept;
  MainWindow& operator=(MainWindow&&) noexcept;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  explicit operator bool() const { return m_state != nullptr; }

  GtkWindow* window() const;
  WebKitWebView* web_view() const;
  const std::string& label() const;

  // Runs instead of the default hiding whenever the window is asked to close; the window stays.
  void set_close_request_handler(std::function<void()> handler);

  // Sends an event to the page now (main thread).
  void emit(std::string_view event, const json::Value& payload) const;
  // A handle for other threads.
  PageEmitter emitter() const;

  struct State;  // defined in the source

 private:
  friend MainWindow create_main_window(const app::AppContext&, CallHandler);
  std::unique_ptr<State> m_state;
};

// Creates the main window from the context's window definition, with page calls going to the
// dispatcher's gate (dispatch::handle_page_call).
MainWindow create_main_window(const app::AppContext& context,
                              const dispatch::Dispatcher& dispatcher);

// The same with a call handler of the caller's choosing (the invoke tool, tests).
MainWindow create_main_window(const app::AppContext& context, CallHandler handler);

}  // namespace wf::web
