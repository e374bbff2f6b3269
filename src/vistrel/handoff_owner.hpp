#pragma once
// The owner's side of a handoff, which lives with the agent daemon: approve a review, revoke a
// handoff and read the owner-side status, each one control request with a 5-second receive
// time-out. The native side neither checks nor keeps the daemon's answers; the page reads them.

#include <functional>
#include <string>

#include "agent/control_client.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::vistrel::handoff {

// How a control request reaches the daemon: control_request_with_timeout, or a test's socket.
using OwnerLink = std::function<Result<json::Value>(json::Value, agent::Timeout)>;
OwnerLink daemon_link();

Result<json::Value> vistrel_owner_request(const OwnerLink& link, json::Value request);

Result<json::Value> owner_approve(const OwnerLink& link, const std::string& app_token_id,
                                  const std::string& request_id, const std::string& card_sha256,
                                  bool acknowledged);
Result<json::Value> owner_revoke(const OwnerLink& link, const std::string& request_id);
Result<json::Value> owner_status(const OwnerLink& link);

}  // namespace wf::vistrel::handoff
