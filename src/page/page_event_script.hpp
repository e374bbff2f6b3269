#pragma once
// The script text that hands one native event to the page: a call of the bridge's hidden
// delivery function with a single JSON literal {"event": name, "payload": payload}. Data is
// never spliced into script text: the whole argument is JSON, written in ASCII only (every
// other character escaped), so no byte of it can end the literal or the call.

#include <string>
#include <string_view>

#include "core/json_text.hpp"

namespace wf::shell {

// The page-side function the event script calls (defined by page_bridge.js).
inline constexpr std::string_view page_delivery_function = "__wendlefaxDeliver";

std::string page_event_script(std::string_view event, const json::Value& payload);

}  // namespace wf::shell
