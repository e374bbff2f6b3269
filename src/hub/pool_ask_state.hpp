#pragma once
// What one pool ask gathers from the frames of its stream, and the summary it answers. The
// state takes each event's data in stream order and says which value goes to the page as a
// frame; the transport (the hub's stream, or a daemon relaying one) stays outside.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::hub {

inline constexpr std::size_t ask_text_limit = 8388608;
inline constexpr std::string_view ask_text_limit_text =
    "the answer exceeded the bounded text limit";

class PoolAskState {
 public:
  // One event's data. Gives the frame to relay to the page, or nothing for the end marker
  // and for data that is not JSON; refuses when the answer text would pass its bound.
  Result<std::optional<json::Value>> take(std::string_view data);

  // Set by the end marker or a refusal frame: nothing after it is read.
  bool done() const { return m_done; }

  // The summary of what came: catalogId, custodyNote, finishReason, frames, groupId, jobId,
  // modelDigest, outputDigest, promptCustody, refusal, refused, routing,
  // structuralVerificationOnly, text, tokensGenerated, truncated.
  json::Value summary() const;

 private:
  std::string m_text;
  std::optional<std::string> m_finish_reason;
  std::optional<std::uint64_t> m_tokens;
  std::optional<json::Value> m_extension;
  std::optional<json::Value> m_refusal;
  std::uint64_t m_frames = 0;
  bool m_done = false;
};

}  // namespace wf::hub
