#pragma once
// The daemon request every crews command sends, and the stage that hands a typed key to the
// daemon as a private file so that no key ever travels inside a request line.

#include <filesystem>
#include <string>
#include <string_view>

#include "agent/control_client.hpp"
#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::grants {

inline constexpr agent::Timeout crews_timeout = agent::Timeout::secs(20);
inline constexpr agent::Timeout crews_long_timeout = agent::Timeout::secs(60);

// The daemon verb of a crews command: its name with every underscore a hyphen.
std::string crews_verb(std::string_view command);

// {crews: args, schemaVersion, verb}; a sorted object, so the keys go out in byte order.
json::Value crews_request_object(std::string_view verb, json::Value args);

// Sends the request on the blocking worker pool and waits for it. The daemon's answer comes
// back whatever its status; an error only from the exchange itself, or "the daemon could not
// be asked: ..." when the worker did not finish.
Result<json::Value> crews_request(std::string_view verb, json::Value args, agent::Timeout timeout,
                                  const agent::DaemonLink& link = agent::DaemonLink::live());

// The stage directory, config/crews-stage under the personal support directory, made when
// missing and kept private: a directory of this user, mode 0700 (a looser mode is narrowed),
// never a symbolic link. Errors read "could not create the key stage: ...".
Result<std::filesystem::path> ensure_crews_stage(const std::filesystem::path& personal_dir);

// Writes the key's bytes to a new file <stem>-<nanoseconds>-<pid>.txt in the directory,
// created exclusively with mode 0600 and without following a link. Errors read "could not
// stage the key: ..."; after a failed write no file stays behind.
Result<std::filesystem::path> crews_stage_key(const std::filesystem::path& directory,
                                              std::string_view stem, std::string_view key);

// Removes a stage file; a failure is logged, never reported.
void crews_unstage(const std::filesystem::path& file);

}  // namespace wf::grants
