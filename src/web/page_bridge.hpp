#pragma once
// The page bridge on the native side: installs the bridge script (page_bridge.js) in a web
// view's pages and answers the page's calls.
//
// A call arrives as a script message with a reply on the main thread. The bridge refuses it
// with "vistrel_ipc_disabled" unless the web view shows a page of the page scheme's own origin
// (a call from anything the view was made to load from elsewhere never reaches a command);
// answers a built-in shell command ("area:command") against the access tables; and hands every
// other call, as a PageCall with the view's label, to the call handler (the dispatcher's gate).
// The WebKit reply is held, referenced, until the answer comes back through the main loop, and
// is answered there exactly once, refusals included.
//
// Events go the other way: emit() evaluates a call of the page's hidden delivery function with
// one JSON literal, never with text spliced into script.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "core/page_call.hpp"
#include "page/app_context.hpp"
#include "page/page_event_script.hpp"

namespace wf::web {

// The name of the script message channel the bridge script posts to.
inline constexpr std::string_view bridge_channel = "wendlefax";

using CallHandler = std::function<void(PageCall&&)>;

class PageBridge {
 public:
  // Installs the bridge script and the message handler in the content manager that the web
  // view labelled `label` will be built with. The context and everything the handler refers to
  // must outlive the bridge.
  PageBridge(WebKitUserContentManager* manager, std::string label, const app::AppContext& context,
             CallHandler handler);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // The web view whose calls this bridge answers; until it is set every call is refused.
  void attach(WebKitWebView* view);

  const std::string& label() const;

  // Defined in the source; named here so that the message callback can reach it.
  struct State;

 private:
  std::unique_ptr<State> m_state;
};

// Sends an event to the page shown in the view; main thread only. A page that is not ready,
// or gone, misses the event; that is not an error.
void emit_to_view(WebKitWebView* view, std::string_view event, const json::Value& payload);

}  // namespace wf::web
