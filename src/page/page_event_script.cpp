#include "page/page_event_script.hpp"

namespace wf::shell {

std::string page_event_script(std::string_view event, const json::Value& payload) {
  json::Value message = json::Value::object();
  // Event names are the application's own constants, but an invalid byte must still not
  // break the literal: it is replaced like any other text.
  message["event"] = std::string(event);
  message["payload"] = payload;
  std::string literal = message.dump(-1, ' ', true, json::Value::error_handler_t::replace);
  return "globalThis." + std::string(page_delivery_function) + "(" + literal + ");";
}

}  // namespace wf::shell
