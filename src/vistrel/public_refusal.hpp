#pragma once
// What the gateway client tells the page when something refused: a code word and, rarely, a
// sentence. Every answer of the daemon's app gateway is decoded here into either its envelope
// or such a refusal; of the codes the gateway may send, only a fixed list reaches the page
// unchanged and every other one becomes "app_gateway_refused".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.hpp"

namespace wf::vistrel {

inline constexpr std::string_view gateway_schema = "zelph.app-gateway/1";
// No gateway answer is held in memory beyond this many bytes.
inline constexpr std::size_t gateway_answer_limit = 262144;
// A refusal's sentence keeps at most this many characters.
inline constexpr std::size_t refusal_message_chars = 240;

struct PublicRefusal {
  std::string code;
  std::optional<std::string> message;

  // Copies the code and keeps the first 240 characters (not bytes) of the message.
  static PublicRefusal make(std::string_view code, std::optional<std::string_view> message = {});

  // {code, cause}: the cause only when there is a message.
  json::Value to_page() const;
};

template <class T>
using Refusable = std::expected<T, PublicRefusal>;

inline std::unexpected<PublicRefusal> refuse(std::string_view code,
                                             std::optional<std::string_view> message = {}) {
  return std::unexpected(PublicRefusal::make(code, message));
}

// Whether the gateway's refusal code is one the page may meet unchanged.
bool passed_through(std::string_view code);

// Decodes one bounded answer body as the gateway envelope: the whole object for "ok" under a
// 2xx status, the (passed or folded) code for "refused" under any status, and
// "app_gateway_response_invalid" for everything else.
Refusable<json::Value> decode_gateway(std::uint16_t status, std::string_view body);

}  // namespace wf::vistrel
