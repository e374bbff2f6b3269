#pragma once
// The pool keyring: asking the daemon to request it for this device, approving another
// device's request, and the keyring ceremony, in which the agent executable creates the
// keyring ("seal keyring init") or recovers it from recovery codes ("seal keyring recover")
// and prints a JSON receipt.
//
// Recovery codes are secrets. They reach the ceremony only through the child's standard
// input: never its command line, its environment, a file, a log or an error text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "core/taking_turns.hpp"

namespace wf::agent {

inline constexpr std::size_t recovery_code_max_bytes = 1024;
inline constexpr std::size_t fingerprint_max_bytes = 64;

Result<json::Value> control_seal_keyring_request(const DaemonLink& link = DaemonLink::live());

// requestId must pass the identifier check; the fingerprint, trimmed, must not be empty and,
// as given, at most 64 bytes. The trimmed fingerprint is sent.
Result<json::Value> control_seal_keyring_approve(std::string_view request_id,
                                                 std::string_view fingerprint,
                                                 const DaemonLink& link = DaemonLink::live());

// The keyring ceremonies take turns here, one at a time in the order they were asked for:
// creating the keyring and recovering it at once could leave recovery codes shown for a
// keyring that the other run replaced. A run that is refused before its ceremony (codes that
// cannot be right) does not wait.
TakingTurns& keyring_ceremonies();

Result<json::Value> seal_keyring_init();
// At least two codes of at most 1,024 bytes each.
Result<json::Value> seal_keyring_recover(const std::vector<std::string>& codes);

// Runs "<agent executable> seal keyring <verb>" with the agent state path and keychain domain
// in its environment, feeding input (when given) to its standard input, and reads its
// receipt. Waits for the child with no time limit.
Result<json::Value> seal_keyring_verb(std::string_view verb, std::optional<std::string> input);

}  // namespace wf::agent
