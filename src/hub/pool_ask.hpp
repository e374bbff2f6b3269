#pragma once
// One question to the whole pool through the hub's chat-completions route, the answer read
// as the hub streams it. The hub picks the model ("pool/auto"), the members and the run;
// this side only asks, relays each frame and sums up what came.

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::hub {

inline constexpr std::string_view ask_id_text = "the ask id must be short and alphanumeric";
inline constexpr std::string_view prompt_text = "the prompt is empty or longer than 16 KiB";

// Called once per relayed frame, in stream order, on the thread running the ask, and never
// after pool_ask has returned.
using FrameCallback = std::function<void(const json::Value& frame)>;

// 0 to 64 bytes, each 0-9, A-Z, a-z or "-"; else ask_id_text.
Status validate_ask_id(std::string_view ask_id);

// Not empty after trimming white space and at most 16,384 bytes as given; else prompt_text.
Status validate_prompt(std::string_view prompt);

// 0 becomes 1, above 4096 becomes 4096.
std::uint32_t clamp_max_tokens(std::uint32_t max_tokens);

// POSTs {max_tokens, messages: [{content, role: "user"}], model: "pool/auto", stream: true}
// to v1/chat/completions with the operator credential and reads the event stream. Gives the
// ask's summary, or {body, httpStatus, refused: true} when the hub answered another status
// than 200, or the error text of the first failed check, the transport or the stream.
Result<json::Value> pool_ask(std::string_view prompt, std::uint32_t max_tokens,
                             const FrameCallback& on_frame);

}  // namespace wf::hub
