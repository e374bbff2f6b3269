/*
 * Folds the events of one streamed answer into running values and renders them as one flat JSON
 * object. take sorts an event into end marker, unreadable data, error frame or ordinary frame;
 * answer text is appended, while finish reason, token count and extension are replaced by later
 * ones. Events must therefore arrive in stream order. summary changes nothing and gives null for
 * optional values that did not come.
 */
#include "hub/pool_ask_state.hpp"

#include <utility>

namespace wf::hub {
namespace {

constexpr std::string_view end_marker = "[DONE]";

}  // namespace

Result<std::optional<json::Value>> PoolAskState::take(std::string_view data) {
  // The marker is not valid JSON, so it has to be matched before parsing; otherwise it would be
  // skipped as unreadable and m_done would stay false.
  if (data == end_marker) {
    m_done = true;
    return std::nullopt;
  }
  auto parsed = json::parse(data);
  if (!parsed) return std::nullopt;
  json::Value frame = std::move(*parsed);
  // Counted before the shape is looked at, so error frames and JSON that is not an object count
  // too.
  ++m_frames;

  if (frame.is_object() && frame.contains("error")) {
    // error refers into frame, so the refusal and its extension are copied out before frame is
    // moved into the result.
    const json::Value& error = frame["error"];
    m_refusal = error;
    if (error.is_object() && error.contains("zelph")) m_extension = error["zelph"];
    m_done = true;
    return std::optional<json::Value>(std::move(frame));
  }
  if (frame.is_object()) {
    // The new extension replaces the earlier one whole; a field that only the earlier one had is
    // null in the summary.
    if (frame.contains("zelph")) m_extension = frame["zelph"];
    const auto choices = frame.find("choices");
    // Only the first choice adds to the summary. Further ones still reach the page inside the
    // relayed frame.
    if (choices != frame.end() && choices->is_array() && !choices->empty() &&
        (*choices)[0].is_object()) {
      const json::Value& choice = (*choices)[0];
      const auto delta = choice.find("delta");
      if (delta != choice.end() && delta->is_object()) {
        const auto content = delta->find("content");
        if (content != delta->end() && content->is_string()) {
          const auto& piece = content->get_ref<const std::string&>();
          // m_text never exceeds the limit, so the subtraction cannot wrap. With 8,388,600 bytes
          // held, a piece of 8 still fits and one of 9 fails, leaving m_text as it was and the
          // frame unrelayed.
          if (piece.size() > ask_text_limit - m_text.size()) {
            return fail(std::string(ask_text_limit_text));
          }
          m_text += piece;
        }
      }
      const auto finish = choice.find("finish_reason");
      if (finish != choice.end() && finish->is_string()) {
        m_finish_reason = finish->get<std::string>();
      }
    }
    const auto usage = frame.find("usage");
    if (usage != frame.end() && usage->is_object()) {
      const auto tokens = usage->find("completion_tokens");
      // Both integer forms are accepted. A negative or fractional count is ignored and the earlier
      // count stays.
      if (tokens != usage->end() && tokens->is_number_unsigned()) {
        m_tokens = tokens->get<std::uint64_t>();
      } else if (tokens != usage->end() && tokens->is_number_integer() &&
                 tokens->get<std::int64_t>() >= 0) {
        m_tokens = static_cast<std::uint64_t>(tokens->get<std::int64_t>());
      }
    }
  }
  return std::optional<json::Value>(std::move(frame));
}

json::Value PoolAskState::summary() const {
  auto extension_field = [this](const char* key) -> json::Value {
    if (m_extension && m_extension->is_object() && m_extension->contains(key)) {
      return (*m_extension)[key];
    }
    return nullptr;
  };
  json::Value out = json::Value::object();
  out["catalogId"] = extension_field("catalogId");
  out["custodyNote"] = extension_field("custodyNote");
  out["finishReason"] = m_finish_reason ? json::Value(*m_finish_reason) : json::Value(nullptr);
  out["frames"] = m_frames;
  out["groupId"] = extension_field("groupId");
  out["jobId"] = extension_field("jobId");
  out["modelDigest"] = extension_field("modelDigest");
  out["outputDigest"] = extension_field("outputDigest");
  out["promptCustody"] = extension_field("promptCustody");
  out["refusal"] = m_refusal ? *m_refusal : json::Value(nullptr);
  out["refused"] = m_refusal.has_value();
  out["routing"] = extension_field("routing");
  out["structuralVerificationOnly"] = true;
  out["text"] = m_text;
  out["tokensGenerated"] = m_tokens ? json::Value(*m_tokens) : json::Value(nullptr);
  // A finish reason of "length" is the chat-completions sign that the token limit cut the answer
  // short.
  out["truncated"] = m_finish_reason.has_value() && *m_finish_reason == "length";
  return out;
}

}  // namespace wf::hub
