#pragma once
// The frames of an ask through a daemon, shaped like the chunks of a chat-completion stream
// with the application's own members under "zelph", and the "pool-ask" event that carries
// them. Also the reading of a frame, as the page and the tests read one.

#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.hpp"

namespace wf::memberships {

inline constexpr std::string_view ask_event_name = "pool-ask";

// {choices: [{delta: {content: ""}}], zelph: the start answer's job, group, model, routing,
// retrieval, custody, sealing and trust members (null when absent), partialTextUnverified}.
json::Value start_frame(const json::Value& start_answer);
// {choices: [{delta: {content: text}}]}.
json::Value text_frame(std::string_view text);
// {choices: [{delta: {}, finish_reason: "stop" or "length"}], zelph: {jobId, outputDigest,
// partialTextUnverified}}; the digest is the one inside the last poll answer's verification.
json::Value final_frame(bool done, std::string_view job_id, const json::Value& last_poll);
// {error: {code, message}, zelph: {}}: the refusing answer's code ("refused" without one) and
// cause ("<daemon words> refused the ask" without one).
json::Value refusal_frame(const json::Value& refusing_answer, std::string_view daemon_words);

// The event's payload: {askId, frame}.
json::Value ask_event(std::string_view ask_id, json::Value frame);

// What a frame says, read the way every "pool-ask" frame is read.
struct FrameReading {
  enum class Kind { refusal, chunk, other };
  Kind kind = Kind::other;
  // choices[0].delta.content when it is text.
  std::optional<std::string> content;
  // choices[0].finish_reason when it is text.
  std::optional<std::string> finish_reason;
  // The extension: zelph at the top of a chunk, or inside the error of a refusal.
  std::optional<json::Value> extension;
  // The error member of a refusal.
  std::optional<json::Value> error;
};

FrameReading read_frame(const json::Value& frame);

}  // namespace wf::memberships
