#pragma once
// The tool door: the argument shapes of the tool commands and the requests they send. The
// daemon keeps the tools, grants and running calls; nothing is held here.

#include <string>
#include <string_view>

#include "agent/control_client.hpp"
#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::grants {

inline constexpr agent::Timeout tools_timeout = agent::Timeout::secs(5);

// 1 to 64 bytes of a-z, 0-9, ".", "_", "-", a letter or digit first.
bool tool_name_valid(std::string_view name);
// "bot" or "device".
bool caller_kind_valid(std::string_view kind);
// 64 hexadecimal digits of either case.
bool card_sha256_valid(std::string_view digest);

// The four values a card, a consent and a grant name.
struct ToolGrantArgs {
  std::string toolName;
  std::string callerKind;
  std::string callerId;
  std::string cardSha256;
  static constexpr auto fields = rec::table<ToolGrantArgs>(
      "ToolGrantArgs", rec::field("toolName", &ToolGrantArgs::toolName),
      rec::field("callerKind", &ToolGrantArgs::callerKind),
      rec::field("callerId", &ToolGrantArgs::callerId),
      rec::field("cardSha256", &ToolGrantArgs::cardSha256));
};

struct ToolCardArgs {
  std::string toolName;
  std::string callerKind;
  std::string callerId;
  static constexpr auto fields = rec::table<ToolCardArgs>(
      "ToolCardArgs", rec::field("toolName", &ToolCardArgs::toolName),
      rec::field("callerKind", &ToolCardArgs::callerKind),
      rec::field("callerId", &ToolCardArgs::callerId));
};

// The checks of each command, in order, with its own refusal words.
Status check_tool_card(const ToolCardArgs& args);
Status check_tool_grant(const ToolGrantArgs& args, std::string_view out_of_bounds);

// {schemaVersion, tools: object, verb}.
json::Value tools_request(std::string_view verb, json::Value object);

// The label trimmed, when it then holds 1 to 32 characters.
Result<std::string> tool_label(std::string_view label);

}  // namespace wf::grants
