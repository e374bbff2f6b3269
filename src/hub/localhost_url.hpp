#pragma once
// The request base of a hub that runs on this machine: the hub's advertised https URL with its
// host replaced by "localhost", serialised as a browser would (the URL Standard's parser and
// serialiser, for the https scheme).

#include <optional>
#include <string>
#include <string_view>

namespace wf::hub {

// The URL with its host set to localhost, when the text parses as an https URL whose host is
// not already localhost; nothing otherwise (the caller then keeps the text unchanged).
// Hosts outside ASCII are not interpreted and give nothing.
std::optional<std::string> with_localhost_host(std::string_view url);

}  // namespace wf::hub
