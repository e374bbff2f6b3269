/*
 * Answers calls that the page posts over one script message channel. The signal callback passes
 * each message to State::answer, which wraps the WebKit reply in a Reply bound to the main loop
 * before it checks anything, so refusals, malformed calls, built-in answers and handler answers go
 * back the same way. Calls for the handler carry that Reply with them and may be answered later.
 * The signal is connected with the state's raw address, so the connection has to end before the
 * state does, while the view is only watched by a weak pointer.
 */
#include "web/page_bridge.hpp"

#include <string>
#include <utility>

#include "core/failure_log.hpp"
#include "core/main_loop_reply.hpp"
#include "core/page_call.hpp"
#include "web/gobject_ref.hpp"

namespace wf::web {

namespace {

constexpr std::string_view refused_caller = "vistrel_ipc_disabled";
constexpr std::string_view malformed_call = "the page bridge received a malformed call";

// The WebKit reply of one call, with the script context the answer value is made in. Held
// until the answer arrives on the main loop; a reply released unanswered would resolve the
// page's promise with undefined, so the answer path always sends before it lets go.
class HeldReply {
 public:
  HeldReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : m_reply(webkit_script_message_reply_ref(reply)),
        m_context(GObjectRef<JSCContext>::share(context)) {}
  HeldReply(HeldReply&& other) noexcept
      : m_reply(std::exchange(other.m_reply, nullptr)), m_context(std::move(other.m_context)) {}
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;
  HeldReply& operator=(HeldReply&&) = delete;
  ~HeldReply() {
    if (m_reply != nullptr) webkit_script_message_reply_unref(m_reply);
  }

  // Main thread only. The page's bridge reads {"ok": value} or {"error": text}; a typed
  // record is written in its declared order, a built value with its keys sorted.
  void send(Result<json::Answer> answer) {
    // A second send does nothing: the first one clears m_reply below, which also keeps the
    // destructor from releasing it twice.
    if (m_reply == nullptr) return;
    // The answer's text goes in as it is, since it is JSON already, while an error is quoted by
    // compact: 5 gives {"ok":5} and the error no gives {"error":"no"}.
    std::string text = answer ? "{\"ok\":" + answer->text() + "}"
                              : "{\"error\":" + json::compact(json::Value(answer.error())) + "}";
    JSCValue* value = jsc_value_new_string(m_context.get(), text.c_str());
    webkit_script_message_reply_return_value(m_reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(std::exchange(m_reply, nullptr));
  }

 private:
  WebKitScriptMessageReply* m_reply;
  GObjectRef<JSCContext> m_context;
};

std::string shell_version() {
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

// The call's arguments: a bytes payload for a typed array, else the value read as JSON (no
// arguments read as an empty object).
Result<PageCall> read_call(JSCValue* message) {
  if (!jsc_value_is_object(message)) return fail(std::string(malformed_call));
  auto command = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(message, "command"));
  if (!command || !jsc_value_is_string(command.get())) return fail(std::string(malformed_call));
  PageCall call;
  char* name = jsc_value_to_string(command.get());
  call.name = name != nullptr ? name : "";
  g_free(name);

  auto args = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(message, "args"));
  if (!args || jsc_value_is_undefined(args.get()) || jsc_value_is_null(args.get())) {
    call.args = json::Value::object();
    return call;
  }
  // Tested before the JSON path, which would write a typed array as an object of indexed members.
  if (jsc_value_is_typed_array(args.get())) {
    gsize length = 0;
    auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(args.get(), &length));
    // The size call counts bytes, whereas length counts elements: three 16-bit elements give a
    // length of 3 but a size of 6.
    call.bytes.assign(data, jsc_value_typed_array_get_size(args.get()));
    return call;
  }
  char* text = jsc_value_to_json(args.get(), 0);
  if (text == nullptr) {
    // A failed conversion, such as of an object that contains itself, leaves an exception on the
    // context; it is cleared so that it does not linger there.
    jsc_context_clear_exception(jsc_value_get_context(args.get()));
    return fail("the arguments of " + call.name + " are not JSON");
  }
  auto parsed = json::parse(text);
  g_free(text);
  if (!parsed) return fail("the arguments of " + call.name + " are not JSON: " + parsed.error());
  call.args = std::move(*parsed);
  return call;
}

}  // namespace

struct PageBridge::State {
  std::string label;
  const app::AppContext& context;
  CallHandler handler;
  GObjectRef<WebKitUserContentManager> manager;
  WebKitWebView* view = nullptr;  // weak: cleared by GObject when the view goes
  SignalConnection messages;

  State(std::string label_, const app::AppContext& context_, CallHandler handler_)
      : label(std::move(label_)), context(context_), handler(std::move(handler_)) {}

  void answer(JSCValue* message, WebKitScriptMessageReply* reply) {
    HeldReply held(reply, jsc_value_get_context(message));
    // The lambda owns the held reply and is mutable because send empties it.
    Reply answer = main_loop_reply(
        nullptr,
        [held = std::move(held)](Result<json::Answer> r) mutable { held.send(std::move(r)); });

    // The address is read when the call arrives, and a null view or address counts as foreign.
    // This check precedes read_call, so nothing from a refused page is parsed.
    const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    if (uri == nullptr || !app::is_page_uri(uri)) {
      answer.error(std::string(refused_caller));
      return;
    }
    auto call = read_call(message);
    if (!call) {
      answer.error(std::move(call.error()));
      return;
    }
    // A colon marks a built-in command: it is answered here, after the access check, and does not
    // reach the handler.
    if (call->name.find(':') != std::string::npos) {
      auto allowed = app::check_builtin(context.access, call->name, {label, label, true});
      if (!allowed) {
        answer.error(std::move(allowed.error()));
        return;
      }
      answer.answer(app::builtin_answer(context, call->name, shell_version()));
      return;
    }
    call->label = label;
    // From here the duty to answer lies with the handler; the Reply travels with the call and may
    // outlive this function.
    call->reply = std::move(answer);
    handler(std::move(*call));
  }
};

namespace {

gboolean script_message_cb(WebKitUserContentManager* /*manager*/, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  try {
    static_cast<PageBridge::State*>(data)->answer(message, reply);
  } catch (...) {
    log_swallowed("page bridge: answering a page call");
    // No exception may cross into GLib. Whatever held the reply has answered it on the way
    // out ("the command ended without an answer").
  }
  return TRUE;
}

}  // namespace

PageBridge::PageBridge(WebKitUserContentManager* manager, std::string label,
                       const app::AppContext& context, CallHandler handler)
    : m_state(std::make_unique<State>(std::move(label), context, std::move(handler))) {
  m_state->manager = GObjectRef<WebKitUserContentManager>::share(manager);
  const std::string pages =
      std::string(app::page_scheme) + "://" + std::string(app::page_host) + "/*";
  // A null-ended list, as WebKit expects; together with the top-frame setting it keeps the scripts
  // out of subframes and out of pages from other origins.
  const char* allow[] = {pages.c_str(), nullptr};
  for (std::string_view source : context.bridge_scripts) {
    std::string text(source);
    WebKitUserScript* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  const std::string channel(bridge_channel);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel.c_str(),
                                                                         nullptr);
  const std::string signal = "script-message-with-reply-received::" + channel;
  gulong id =
      g_signal_connect(manager, signal.c_str(), G_CALLBACK(script_message_cb), m_state.get());
  m_state->messages = SignalConnection(manager, id);
}

// Disconnects first, so no message can reach the state while it is taken apart. The weak pointer
// must go too, or GObject would write to the freed field when the view dies.
PageBridge::~PageBridge() {
  m_state->messages.disconnect();
  webkit_user_content_manager_unregister_script_message_handler(
      m_state->manager.get(), std::string(bridge_channel).c_str());
  if (m_state->view != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(m_state->view),
                                 reinterpret_cast<gpointer*>(&m_state->view));
  }
}

void PageBridge::attach(WebKitWebView* view) {
  // The old view is unwatched first; otherwise its end would clear the field after it has come to
  // point at the new one. A null view is allowed and makes the bridge refuse calls again.
  if (m_state->view != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(m_state->view),
                                 reinterpret_cast<gpointer*>(&m_state->view));
  }
  m_state->view = view;
  if (view != nullptr) {
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&m_state->view));
  }
}

const std::string& PageBridge::label() const { return m_state->label; }

void emit_to_view(WebKitWebView* view, std::string_view event, const json::Value& payload) {
  if (view == nullptr) return;
  std::string script = shell::page_event_script(event, payload);
  // No callback is given, so the outcome of the script is not looked at.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace wf::web
