#pragma once
// A question to a pool's language models through an agent daemon: the daemon runs it as a chat
// job, started with "consume-chat-start" and polled with "consume-chat-poll" until it is done,
// refused or out of time. Every piece of text goes out as a frame while it arrives; the ask
// answers once, at the end, with its summary.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::memberships {

using FrameEmitter = std::function<void(json::Value frame)>;

struct DaemonAsk {
  std::filesystem::path socket;
  // How messages name the daemon: "the membership's daemon", "this machine's daemon".
  std::string daemon_words;
  // The id the answer reports: the membership's, or "home".
  std::string membership_id;
  std::string prompt;
  std::uint32_t max_tokens = 0;
  std::string model_digest = "pool/auto";
  std::optional<std::vector<std::string>> collections;
};

struct AskTiming {
  // How long the application waits for the job to be done.
  std::chrono::milliseconds deadline{600'000};
  std::chrono::milliseconds poll_pause{400};
  std::uint64_t receive_seconds = 30;
};

// The whole exchange, blocking; every frame is emitted before it returns and none after. The
// ask's answer (completed or refused), or the error text of an ask that failed.
Result<json::Value> membership_ask_blocking(const DaemonAsk& ask, const FrameEmitter& emit,
                                            const AskTiming& timing = {});

// The argument rules the two ask commands share, with their refusals.
Status check_ask_id(std::string_view ask_id);
Status check_prompt(std::string_view prompt);
Status check_collections(const std::vector<std::string>& collections);
Status check_model_digest(const std::optional<std::string>& model_digest);

}  // namespace wf::memberships
