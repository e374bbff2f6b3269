/*
 * Holds the checks on tool names, caller kinds, card digests and labels, and builds the request
 * envelope for the tool commands. The site-key code uses the digest check as well, so a change to
 * it reaches both areas. The functions work on their arguments alone and report a failure through
 * their return value.
 */
#include "grants/tool_door.hpp"

#include "grants/crews_text.hpp"
#include "hub/hub_requests.hpp"

namespace wf::grants {

bool tool_name_valid(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  // Reading name[0] relies on the empty check above. "web.search-2" passes; ".web" and "Web" fail
  // here.
  if (!lower_or_digit(name[0])) return false;
  for (char c : name) {
    if (!(lower_or_digit(c) || c == '.' || c == '_' || c == '-')) return false;
  }
  return true;
}

bool caller_kind_valid(std::string_view kind) { return kind == "bot" || kind == "device"; }

// Checks the form alone; the digest is neither computed nor changed to one case.
bool card_sha256_valid(std::string_view digest) {
  if (digest.size() != 64) return false;
  for (char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

Status check_tool_card(const ToolCardArgs& a) {
  if (!tool_name_valid(a.toolName) || !caller_kind_valid(a.callerKind)) {
    return fail("a tool name is a plain identifier and a caller is a bot or a device");
  }
  return hub::validate_uuid_public(a.callerId);
}

Status check_tool_grant(const ToolGrantArgs& a, std::string_view out_of_bounds) {
  if (!tool_name_valid(a.toolName) || !caller_kind_valid(a.callerKind) ||
      !card_sha256_valid(a.cardSha256)) {
    return fail(std::string(out_of_bounds));
  }
  // A bad caller id is refused in the UUID check's own words, not with `out_of_bounds`.
  return hub::validate_uuid_public(a.callerId);
}

json::Value tools_request(std::string_view verb, json::Value object) {
  return json::Value{{"schemaVersion", agent::control_schema},
                     {"tools", std::move(object)},
                     {"verb", verb}};
}

Result<std::string> tool_label(std::string_view label) {
  const std::string_view trimmed = trim_white_space(label);
  const std::size_t count = scalar_count(trimmed);
  // The limit applies after trimming; a label of spaces alone counts 0 and is refused.
  if (count < 1 || count > 32) return fail("a label is 1 through 32 characters");
  return std::string(trimmed);
}

}  // namespace wf::grants
