#pragma once
// The memberships as the page lists them, each with whether its own daemon answers right now, and
// the plaintext notice a guest membership's Use waits for: whoever owns the machine that answers
// can read what the person asks through that friend's pool.

#include <optional>
#include <string>
#include <string_view>

#include "agent/daemon_link.hpp"
#include "config/memberships_registry.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::memberships {

// How long the listing waits for each membership's daemon to answer "status".
inline constexpr agent::Timeout list_status_timeout = agent::Timeout::secs(2);

// The path of the user service unit named for a membership's daemon: $HOME joined with
// .config/systemd/user and wendlefax-agent-<id>.service. Only built, never looked at. Nothing when
// HOME is unset or not text, or when the id breaks the registry's id rule.
std::optional<std::string> launch_agent_path(std::string_view id);

// One row: the entry's keys (optional ones only when present), `reachable` and `launchAgentPath`.
json::Value membership_row(const MembershipEntry& entry, bool reachable);

// {memberships: rows in registry order, schemaVersion}. Every daemon is asked "status" at once, and
// the list waits for the last answer or time-out; any JSON answer counts as reachable. An
// unreadable registry lists no memberships. The link is used from several threads at once.
json::Value memberships_list(const agent::DaemonLink& link = agent::DaemonLink::live());

// Records once that the person accepted the plaintext notice of a guest membership, and gives
// {membershipId, plaintextNoticeAcceptedAt} with the time recorded now or earlier.
Result<json::Value> membership_notice_accept(std::string_view id);

}  // namespace wf::memberships
