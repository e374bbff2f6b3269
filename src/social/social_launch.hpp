#pragma once
// Opening the social service in the person's own browser. The page names a target (the entry,
// or one Space by its identifier), never an address: the address is built here from the
// configured https origin, read back, and handed to the desktop's opener. Every outcome is one
// of ten answers {reason, schemaVersion: 1, status}; nothing is opened unless every check
// passed.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "shell/opener.hpp"

namespace wf::social {

inline constexpr std::size_t social_request_max = 2048;

// The object has exactly these keys, no more and no fewer.
bool exact_keys(const json::Value& object, std::initializer_list<std::string_view> keys);
// 8-4-4-4-12 lower-case hex, version 1 to 8, variant 8, 9, a or b, not the nil identifier.
bool canonical_uuid(std::string_view text);
// 1 to 5 digits without a leading zero, 1 to 65535; the default port 443 written out is
// refused.
std::optional<std::uint16_t> port_number(std::string_view text);
// Whether the text is an https origin the application may open: scheme, host and port only.
bool valid_social_origin(std::string_view origin);
// origin + "/social/join", with "#space=<id>" for a Space.
std::string launch_url(std::string_view origin, const std::optional<std::string>& space_id);
json::Value answer(std::string_view status, std::string_view reason);

// The whole command: the request as the page sent it, the configured origin (if any) and the
// opener to hand the address to.
json::Value social_open(const json::Value& request, const std::optional<std::string>& origin,
                        const shell::OpenerCommand& opener);

}  // namespace wf::social
