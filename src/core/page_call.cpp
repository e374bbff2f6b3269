/*
 * Builds the refusal text for an argument, with key and command set in backquotes.
 */
#include "core/page_call.hpp"

namespace wf {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

}  // namespace wf
