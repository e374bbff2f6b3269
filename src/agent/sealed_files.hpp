#pragma once
// Sealed files through the agent daemon: staging a picked file for sealing, fetching a sealed
// file back into the person's Downloads, and forgetting a machine's remembered key. The
// application never encrypts or reads sealed data itself; it checks the arguments, prepares
// the places on disk, sends one request and hands back the daemon's answer unjudged (a
// refusal arrives inside the answer, not as an error).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::agent {

// The largest file the app seals itself (64 MiB), and the length of its base64 form.
inline constexpr std::size_t seal_put_max_bytes = 67108864;
inline constexpr std::size_t seal_put_max_base64 = 89478488;

// Keeps ASCII letters, digits, ".", "-" and "_" (at most 120 of them) and drops everything
// else; "file" when nothing is kept. The result never holds a path separator.
std::string sanitized_file_name(std::string_view name);

// prefix-<nanoseconds since the epoch>-<process id>-<sanitized name>: a name no other
// staging or fetch of this or another process uses.
std::string sealed_file_name(std::string_view prefix, std::string_view name);

// Creates the directory and its missing parents, each with mode 0700; an existing directory
// (symbolic links followed) is left as it is. Gives the system's error text on failure.
Status create_private_directories(const std::filesystem::path& dir);

// Asks the daemon to fetch and decrypt a sealed file into
// ~/Downloads/Wendlefax-sealed/<fileId>/; gives {outPath, response}.
Result<json::Value> control_seal_get(std::string_view file_id,
                                     const std::optional<std::string>& name,
                                     const DaemonLink& link = DaemonLink::live());

// Stages the decoded file in config/seal-inbox and asks the daemon to seal it; gives
// {response, sizeBytes, stagedPath}.
Result<json::Value> control_seal_put(std::string_view file_name, std::string_view bytes_base64,
                                     const DaemonLink& link = DaemonLink::live());

// Whether the daemon's status answer offers forgetting the remembered key of node_id: the
// newest receipt about that node decides.
bool sealed_pins_forget_offered(const json::Value& status, std::string_view node_id);

// Reads the daemon's receipts and, when the forget is offered, asks the daemon to forget.
Result<json::Value> control_sealed_pins_forget(std::string_view node_id,
                                               const DaemonLink& link = DaemonLink::live());

}  // namespace wf::agent
