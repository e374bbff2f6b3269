#pragma once
// The daemon requests that the dispatcher answers itself: the account link code (whose page is
// handed to the desktop's opener), and the LAN and mesh bandwidth tests.

#include <string>
#include <string_view>

#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "shell/opener.hpp"

namespace wf::shell {

inline constexpr std::size_t page_url_limit = 2048;
inline constexpr std::string_view peer_endpoint_refusal =
    "the peer endpoint id is not a 64-hex endpoint id";

// Whether a page address from the daemon may be handed to the browser. It is parsed, not
// matched by prefix: the scheme must be https (any host), or http to exactly the host
// localhost or 127.0.0.1 with an explicit port. An address that carries user information
// ("http://localhost:@elsewhere/") or a backslash in its authority is refused, since browsers
// and other URL readers disagree on where such a host begins, and so is an https address
// whose host a browser would refuse ("https://|", "https://%00/"). At most 2,048 bytes, and
// no white space, control character or invisible formatting character (U+200B, U+202E and
// the rest of Unicode's Cf category) anywhere.
bool page_url_openable(std::string_view url);

// Asks this machine's daemon for an account link code (5 s) and, when its answer names an
// openable `pageUrl`, hands that to the opener. An object answer gets `opened` (replacing any
// the daemon sent); the daemon's own refusal is an answer like any other. Only a failed
// exchange is an error text.
Result<json::Value> account_link_code(const OpenerCommand& opener,
                                      const agent::DaemonLink& link = agent::DaemonLink::live());

// Exactly 64 ASCII hexadecimal digits of either case.
bool peer_endpoint_id(std::string_view text);

// "lan-bandwidth-test" or "mesh-bandwidth-test" with the peer endpoint id as given (5 s); an
// id that is not 64 hex digits is refused and nothing is sent.
Result<json::Value> bandwidth_test(std::string_view verb, const std::string& peer_endpoint_id,
                                   const agent::DaemonLink& link = agent::DaemonLink::live());

}  // namespace wf::shell
