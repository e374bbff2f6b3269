#pragma once
// What the runs of a membership's ceremonies have in common: the environment a membership's agent
// sub-commands get, the run of the activation and deactivation tools through /bin/sh, the
// activation of a membership with the daemons that rank above it, how a receipt is read from a
// child's output, and how an agent's refusal is put into words.
//
// Every membership other than the home one is served by a daemon of its own, with its own state
// root and control socket. The application makes the root but leaves its contents to the agent;
// these runs are how it asks the agent and the tools to act on one membership.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/memberships_registry.hpp"
#include "core/child_process.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "core/taking_turns.hpp"

namespace wf::memberships {

// The guest and Lunderby joins and leaves take turns here, each waiting for the one before it to
// end: two of them in one membership root at once could each undo the other (a failing join's
// clean-up removing the identity another join just registered), and a join that waited sees the
// entry the one before it recorded. Each checks what it can without changing anything or running
// a child before it waits, so that a refusal there is answered at once.
TakingTurns& membership_ceremonies();

// Ordered (name, value) pairs set on top of this process's environment when a child starts:
// everything the application has is inherited, and the listed names are added or replaced.
using EnvList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view citizenship_guest = "guest";
inline constexpr std::string_view citizenship_worker = "worker";

// The shell the tools are run through; they are scripts and need not be executable files.
inline constexpr std::string_view tool_shell = "/bin/sh";

// A path as the text a child is given: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The state, journal, contribution policy and CA output paths under the state root, and the
// keychain domain "User" unless the application's own environment carries a readable one.
EnvList membership_environment(const std::filesystem::path& state_root);

// The one pair ZELPH_MEMBERSHIP_CITIZENSHIP with the citizenship word.
EnvList citizenship_environment(std::string_view citizenship);

// The control sockets of the daemons ranking above a membership of this citizenship: this machine's
// own socket first, then, for a worker, every guest membership's socket in registry order. Home
// ranks above guest above worker.
std::vector<std::string> higher_membership_sockets(std::string_view home_socket,
                                                   std::string_view citizenship,
                                                   const MembershipsRegistry& registry);

// What the activation tool is told besides the membership id; ZELPH_TLS_CA_PATH only with a CA
// path.
EnvList activation_environment(std::string_view control_plane_url, std::string_view citizenship,
                               std::string_view home_socket,
                               const std::vector<std::string>& higher_sockets,
                               const std::optional<std::string>& ca_path);

// A child to run, with the environment list applied and standard input the null device.
ChildSpec child_with_environment(std::string program, std::vector<std::string> args,
                                 const EnvList& env);

// The receipt on a successful child's standard output: the text (bounded_output) trimmed of Unicode
// white space must be exactly one JSON value; nothing when it is not.
std::optional<json::Value> read_receipt(std::string_view stdout_bytes);

// A refusal's words: the child's standard error through bounded_output, untrimmed.
std::string refusal_words(std::string_view stderr_bytes);

// Runs /bin/sh <tool> --membership <id> with the environment list and waits for it (no time limit).
// Gives its receipt, or "could not run the membership tool: {e}", "the membership tool refused:
// {words}" or "the membership tool printed no receipt". The id must already have passed the
// registry's id rule; one that breaks it is refused before anything runs.
Result<json::Value> membership_tool(const std::string& tool_path, std::string_view id,
                                    const EnvList& env);

// Runs the activation tool for the membership: this machine's socket path (its own error text when
// it cannot be derived, and nothing runs), the registry read (an unreadable one counts as empty),
// the higher-membership list, the activation environment.
Result<json::Value> activate_membership(std::string_view id, std::string_view control_plane_url,
                                        std::string_view citizenship,
                                        const std::optional<std::string>& ca_path);

// The words an agent's error output carries: the text trimmed; when it reads `Error: "…"`, the
// words between the quotes with every \" turned into ".
std::string agent_refusal_words(std::string_view text);

}  // namespace wf::memberships
