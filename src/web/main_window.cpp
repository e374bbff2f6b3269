/*
 * Builds the GTK window with its WebKit view and ties their lifetimes to one heap-allocated state.
 * The widgets may be destroyed first, so the state holds them by weak pointers that turn null, and
 * the accessors pass that null on. The close callback and the weak pointers refer to addresses
 * inside heap objects, which stay valid when the handle is moved. Events reach the page directly
 * on the main thread, or through a weak target looked up when the main loop runs the delivery. The
 * scheme, bridge and policy handler have to be in place before the address is loaded.
 */
#include "web/main_window.hpp"

#include <utility>

#include "core/failure_log.hpp"
#include "core/main_loop_reply.hpp"
#include "core/page_call.hpp"
#include "dispatch/dispatcher.hpp"
#include "page/painting_choice.hpp"
#include "web/gobject_ref.hpp"
#include "web/page_scheme.hpp"

namespace wf::web {

// What an emitter reaches: the view, weakly (cleared by GObject when the view goes), read and
// written on the main thread only.
struct PageEmitter::Target {
  WebKitWebView* view = nullptr;
};

struct MainWindow::State {
  const app::AppContext& context;
  std::string label;
  GtkWidget* window = nullptr;    // weak
  WebKitWebView* view = nullptr;  // weak
  GObjectRef<WebKitWebContext> web_context;
  GObjectRef<WebKitUserContentManager> manager;
  std::unique_ptr<PageBridge> bridge;
  // Shared only so that emitters can hold it weakly: when this state goes, their lock fails and
  // later events are dropped.
  std::shared_ptr<PageEmitter::Target> target = std::make_shared<PageEmitter::Target>();
  std::function<void()> on_close;
  SignalConnection close_signal;
  SignalConnection policy_signal;

  explicit State(const app::AppContext& context_) : context(context_) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Callbacks are cut first, then the bridge, and the window goes last, so no signal finds the
  // state half taken apart. Each weak pointer still set must be unregistered, or GObject would
  // later write null into freed memory. Destroying the window also destroys the view it contains.
  ~State() {
    close_signal.disconnect();
    policy_signal.disconnect();
    bridge.reset();
    if (target->view != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(target->view),
                                   reinterpret_cast<gpointer*>(&target->view));
    }
    if (view != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
    if (window != nullptr) {
      GtkWidget* doomed = window;
      g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
      gtk_widget_destroy(doomed);
    }
  }
};

namespace {

gboolean close_request_cb(GtkWidget* widget, GdkEvent* /*event*/, gpointer data) {
  auto* state = static_cast<MainWindow::State*>(data);
  try {
    // An empty function counts as no handler, so setting one brings back the hiding.
    if (state->on_close) {
      state->on_close();
    } else {
      gtk_widget_hide(widget);
    }
  } catch (...) {
    log_swallowed("main window: a close request");
    // No exception may cross into GLib; the window stays as it was.
  }
  return TRUE;  // the window is never destroyed by a close request
}

// Keeps the view on the page scheme's own origin: pages of the application only. Links to
// anywhere else are not followed here, and no page opens a window of its own.
gboolean decide_policy_cb(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer /*data*/) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // FALSE lets WebKit go on with its default handling; a missing address is treated like a
      // foreign one and ignored.
      if (uri != nullptr && app::is_page_uri(uri)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

void set_window_icon(GtkWindow* window, const app::WindowIcon& icon) {
  // Four bytes a pixel: a 32 x 32 icon needs 32 * 32 * 4 = 4096 bytes, in rows of 128. With a
  // buffer of another size no icon is set.
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width * icon.height * 4)) return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  gtk_window_set_icon(window, pixbuf);
  // The window keeps its own reference to the pixbuf, and the pixbuf to the bytes, so both local
  // ones are dropped; g_bytes_new has copied the pixels.
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

}  // namespace

void PageEmitter::emit(std::string event, json::Value payload) const {
  // The target is locked when the main loop runs this, not when emit is called, so a window
  // destroyed in between is noticed. A live target can still hold a null view, which emit_to_view
  // ignores.
  post_to_context(nullptr,
                  [target = m_target, event = std::move(event), payload = std::move(payload)] {
                    if (auto alive = target.lock()) emit_to_view(alive->view, event, payload);
                  });
}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// State.
MainWindow::MainWindow(MainWindow&&) noexcept = default;
MainWindow& MainWindow::operator=(MainWindow&&) noexcept = default;
MainWindow::~MainWindow() = default;

GtkWindow* MainWindow::window() const {
  // Null for an empty or moved-from handle, and also once GTK has destroyed the window.
  return m_state && m_state->window != nullptr ? GTK_WINDOW(m_state->window) : nullptr;
}

WebKitWebView* MainWindow::web_view() const { return m_state ? m_state->view : nullptr; }

const std::string& MainWindow::label() const {
  // Gives an empty handle something to return a reference to that outlives the call.
  static const std::string none;
  return m_state ? m_state->label : none;
}

void MainWindow::set_close_request_handler(std::function<void()> handler) {
  if (m_state) m_state->on_close = std::move(handler);
}

void MainWindow::emit(std::string_view event, const json::Value& payload) const {
  if (m_state) emit_to_view(m_state->view, event, payload);
}

PageEmitter MainWindow::emitter() const {
  return m_state ? PageEmitter(m_state->target) : PageEmitter();
}

MainWindow create_main_window(const app::AppContext& context, CallHandler handler) {
  const app::WindowDefinition& definition = context.main_window();
  MainWindow main;
  main.m_state = std::make_unique<MainWindow::State>(context);
  auto& state = *main.m_state;
  state.label = definition.label;

  state.web_context = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new());
  register_page_scheme(state.web_context.get(), context);
  state.manager = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  state.bridge = std::make_unique<PageBridge>(state.manager.get(), definition.label, context,
                                              std::move(handler));

  // Both are construct-only properties of the view, so they must be given here and cannot be set
  // later.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context.get(),
                                   "user-content-manager", state.manager.get(), nullptr));
  // Under CPU painting the page is drawn straight into the window, not composited through the
  // software GL driver (see page/painting_choice.hpp).
  if (page::painting_in_force() == page::Painting::cpu) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Without compositing the engine draws no backdrop filter, though the page's style still
    // finds one supported: the glass takes the panel colour, as it does in an engine without
    // backdrop filters, instead of letting what scrolls behind show through unblurred.
    auto* opaque_glass = webkit_user_style_sheet_new(
        ":root, .depth, body.depth { --glass: var(--panel) !important;"
        " --glass-strong: var(--panel) !important; }",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(state.manager.get(), opaque_glass);
    webkit_user_style_sheet_unref(opaque_glass);
  }
  // An unset option leaves WebKit's own default in place.
  if (definition.developer_tools) {
    g_object_set(webkit_web_view_get_settings(view), "enable-developer-extras",
                 *definition.developer_tools ? TRUE : FALSE, nullptr);
  }
  // The smallest inner size the user can give the window is the view's own minimum.
  gtk_widget_set_size_request(GTK_WIDGET(view), definition.min_inner_size.width,
                              definition.min_inner_size.height);
  state.bridge->attach(view);
  // Connected before the first load, so that load is checked by decide_policy_cb as well.
  state.policy_signal = SignalConnection(
      view, g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), nullptr));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window);
  gtk_window_set_title(gtk_window, definition.title.c_str());
  gtk_window_set_default_size(gtk_window, definition.inner_size.width,
                              definition.inner_size.height);
  gtk_window_set_resizable(gtk_window, definition.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(gtk_window, definition.decorations ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(gtk_window, definition.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_focus_on_map(gtk_window, definition.focus_when_shown ? TRUE : FALSE);
  gtk_window_set_accept_focus(gtk_window, definition.focusable ? TRUE : FALSE);
  gtk_window_set_keep_above(gtk_window, definition.always_on_top ? TRUE : FALSE);
  gtk_window_set_keep_below(gtk_window, definition.always_on_bottom ? TRUE : FALSE);
  if (definition.centred) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  set_window_icon(gtk_window, context.default_window_icon);
  // The container takes over the view's floating reference, so the window owns it from here on.
  // Showing the view now does not bring up the window, but lets a later show of the window alone
  // reveal both.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  state.window = window;
  // Registered on heap fields, not on the locals, so the pointers still hold after the handle is
  // returned. The view gets two, since emitters read the target's copy apart from the state's own.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&state.window));
  state.view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&state.view));
  state.target->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&state.target->view));
  // The callback gets the state's address, so ~State must disconnect it before the window is
  // destroyed.
  state.close_signal = SignalConnection(
      window, g_signal_connect(window, "delete-event", G_CALLBACK(close_request_cb), &state));

  if (definition.visible_when_created) gtk_widget_show(window);
  webkit_web_view_load_uri(view, app::page_address(definition).c_str());
  return main;
}

MainWindow create_main_window(const app::AppContext& context,
                              const dispatch::Dispatcher& dispatcher) {
  return create_main_window(context, [&dispatcher](PageCall&& call) {
    dispatch::handle_page_call(dispatcher, std::move(call));
  });
}

}  // namespace wf::web
