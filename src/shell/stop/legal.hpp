#pragma once
// The legal documents and the record of their acceptance belong to the agent: its executable's
// `legal` sub-command shows the status, records an acceptance and records that a notice was
// seen, always answering with one JSON value on its standard output. The application never
// writes that record itself; it runs the sub-command under a time limit, checks what the page
// asks before passing it on, and reads the documents from the bundle directory the agent's
// status names.
//
// legal_agent and read_legal_document block; the page commands run them on blocking workers.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::shell {

inline constexpr std::string_view legal_status_schema = "zelph.legal-status/1";
// What is kept of each output stream of the agent, and the most a document may hold.
inline constexpr std::size_t legal_output_limit = 262144;
inline constexpr std::size_t legal_document_limit = 262144;
inline constexpr std::chrono::milliseconds legal_agent_limit{10'000};

inline constexpr std::string_view legal_agent_timeout_text =
    "legal_agent_timeout: the agent's legal verb did not answer within 10 s and was stopped";
inline constexpr std::string_view legal_no_json_text = "the agent's legal verb printed no JSON";
inline constexpr std::string_view legal_unbundled_text =
    "legal_document_unbundled: this install carries no bundled copy of the documents";

// Runs `<executable> <args...>` without a shell, standard input from the null device, and
// gives the JSON value it printed on a successful exit (its standard output trimmed). Each
// output stream is kept to its first 262,144 bytes and the rest is drained, so the agent never
// blocks on a full pipe; past the limit the agent (with whatever it started) is killed and
// reaped before the answer is given.
Result<json::Value> legal_agent(const std::string& executable, const std::vector<std::string>& args,
                                std::chrono::milliseconds limit = legal_agent_limit);
// The same with the configured agent executable.
Result<json::Value> legal_agent(const std::vector<std::string>& args);

// The answer unchanged when it is an object tagged "zelph.legal-status/1"; otherwise
// "legal_status_unreadable: the agent answered <tag as JSON, or null> where
// zelph.legal-status/1 was wanted".
Result<json::Value> legal_status_checked(json::Value answer);

// 1 to 32 characters, the first an ASCII letter or digit, every one an ASCII letter, an ASCII
// digit, "." or "-".
bool legal_version_word(std::string_view text);

// The document's file in the bundle directory: "EULA.md", "TERMS.md", "PRIVACY.md",
// "CREDITS-TERMS.md" for the keys eula, terms, privacy, credits (exact, lower case).
std::optional<std::string_view> legal_document_file(std::string_view key);

// The bundle directory the status names: `gating.bundle` when gating is an object whose
// `active` is true, whose `reason` is "bundle" and whose `bundle` is an absolute path.
std::optional<std::filesystem::path> legal_bundle_directory(const json::Value& status);

// Reads one document as text: a regular file (a symbolic link is refused, also one that points
// at a regular file) of at most 262,144 bytes of UTF-8. Refusals name the file, never the
// whole path.
Result<std::string> read_legal_document(const std::filesystem::path& directory,
                                        std::string_view key);

// The agent's surface for an ask of the page: "first" → "first-run", "again" → "re-ask",
// "public-pool" → "public-pool-join".
std::optional<std::string_view> legal_surface(std::string_view ask);

// The notices the page shows, in order.
inline constexpr std::string_view legal_notices[] = {"contribute", "sealed-storage", "public-pool",
                                                     "pool-mesh", "connected-apps"};

// The four commands' work, each blocking, each checking its arguments before the agent runs.
Result<json::Value> legal_status();
Result<json::Value> legal_document(const std::string& key);
Result<json::Value> legal_accept(const std::string& version, const std::string& ask);
Result<json::Value> legal_notice_seen(const std::string& notice, const std::string& version);

}  // namespace wf::shell
