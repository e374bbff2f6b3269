#pragma once
// The agent daemon's control socket: one request line out, one answer line back, on a fresh
// connection per request. The client never judges an answer; callers do.

#include <chrono>
#include <filesystem>
#include <string>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::agent {

inline constexpr std::string_view control_schema = "zelph.agent-control/1";
inline constexpr std::size_t control_answer_limit = 262144;

struct Timeout {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
  static constexpr Timeout secs(std::uint64_t s) { return Timeout{s, 0}; }
};

// A request object with schemaVersion and verb set; callers add their arguments.
json::Value control_request(std::string_view verb);

// One exchange with the daemon listening at socket_path.
Result<json::Value> control_request_at(const std::filesystem::path& socket_path, json::Value request,
                                       Timeout receive_timeout);
// One exchange with this machine's daemon (the configured control socket).
Result<json::Value> control_request_with_timeout(json::Value request, Timeout receive_timeout);
// A bare verb to this machine's daemon with a 5 s receive time-out.
Result<json::Value> control_update_verb(std::string_view verb);

}  // namespace wf::agent
