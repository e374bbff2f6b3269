#pragma once
// What a pool offers right now, as the hubs tell it: the home hub's availability event stream
// (operator credential, one long request) and another hub's public statistics (no
// credential). Both take a stop token: a stop ends the exchange within about a second.

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::hub {

inline constexpr std::size_t pool_stats_limit = 262'144;

// One connection to the home hub's availability stream. Hands each event value that parses
// to `on_event` and answers, when the stream fails or ends, the text saying why ("the stream
// ended" when the hub closed it cleanly).
std::string availability_stream(const std::function<void(json::Value)>& on_event,
                                std::stop_token stop = {});

// One read of v1/meta/pool-stats at a membership's hub (hub_url ends with a slash), trusting
// the CA file given; the parsed answer or the text of what went wrong.
Result<json::Value> membership_pool_stats(std::string_view hub_url,
                                          const std::filesystem::path& ca_path,
                                          std::stop_token stop = {});

}  // namespace wf::hub
