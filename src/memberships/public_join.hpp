#pragma once
// Joining The Lunderby as a worker: this machine's own daemon says whether The Lunderby is open
// and hands out its join document; the agent's `join` enrols the worker membership "public" in
// its own root, the registry records it and the activation tool brings its daemon up. A
// Lunderby that is not open is an answer, not an error.

#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::memberships {

inline constexpr agent::Timeout join_document_timeout = agent::Timeout::secs(5);
inline constexpr std::string_view lunderby_label = "The Lunderby";
inline constexpr std::string_view lunderby_not_open = "The Lunderby has not opened yet.";

// {sentence, status "not-open"}, {activated, caPinned, citizenship "worker", hubOrigin,
// membershipId "public", nodeId, socketPath, status "joined"}, or the words of the step that
// failed. The join code the daemon handed out never appears in those words.
Result<json::Value> public_pool_join(const agent::DaemonLink& link = agent::DaemonLink::live());

}  // namespace wf::memberships
