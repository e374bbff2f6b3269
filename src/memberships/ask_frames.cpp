// Building and reading the frames of an ask.

#include "memberships/ask_frames.hpp"

#include <array>
#include <utility>

namespace wf::memberships {

namespace {

// A value that is not an object gives null just as a missing key does, so lookups can be nested
// without checks between them: final_frame reads outputDigest through verification, and a poll
// answer lacking either one yields null.
json::Value member_or_null(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? json::Value(nullptr) : *it;
}

// Wraps a delta as the sole entry of choices, the place where read_frame looks for it.
json::Value chunk(json::Value delta) {
  json::Value choice = json::Value::object();
  choice["delta"] = std::move(delta);
  return json::Value{{"choices", json::Value::array({std::move(choice)})}};
}

}  // namespace

json::Value start_frame(const json::Value& start_answer) {
  // The content is empty but present, so read_frame reports an empty text here rather than no
  // text.
  json::Value frame = chunk(json::Value{{"content", ""}});
  json::Value zelph = json::Value::object();
  constexpr auto carried =
      std::to_array<std::string_view>({"jobId", "groupId", "modelDigest", "routing", "retrieval",
                                       "promptCustody", "sealedTo", "trustBasis"});
  // Each listed key is written even when the answer lacks it, then as null, so the set of members
  // in the frame stays the same whatever the daemon answered.
  for (std::string_view key : carried) zelph[std::string(key)] = member_or_null(start_answer, key);
  zelph["partialTextUnverified"] = true;
  frame["zelph"] = std::move(zelph);
  return frame;
}

json::Value text_frame(std::string_view text) {
  return chunk(json::Value{{"content", std::string(text)}});
}

json::Value final_frame(bool done, std::string_view job_id, const json::Value& last_poll) {
  json::Value choice = json::Value::object();
  // The delta stays empty, so read_frame finds a finish reason and no content; with done false
  // that reason is "length".
  choice["delta"] = json::Value::object();
  choice["finish_reason"] = done ? "stop" : "length";
  json::Value frame{{"choices", json::Value::array({std::move(choice)})}};
  frame["zelph"] = json::Value{
      {"jobId", std::string(job_id)},
      {"outputDigest", member_or_null(member_or_null(last_poll, "verification"), "outputDigest")},
      {"partialTextUnverified", true}};
  return frame;
}

json::Value refusal_frame(const json::Value& refusing_answer, std::string_view daemon_words) {
  json::Value code = member_or_null(refusing_answer, "code");
  // A code that is present but null is replaced just like an absent one, while a code of another
  // type passes through unchanged. The cause below is treated the same way.
  if (code.is_null()) code = "refused";
  json::Value message = member_or_null(refusing_answer, "cause");
  if (message.is_null()) message = std::string(daemon_words) + " refused the ask";
  json::Value frame = json::Value::object();
  frame["error"] = json::Value{{"code", std::move(code)}, {"message", std::move(message)}};
  frame["zelph"] = json::Value::object();
  return frame;
}

json::Value ask_event(std::string_view ask_id, json::Value frame) {
  json::Value payload = json::Value::object();
  payload["askId"] = std::string(ask_id);
  payload["frame"] = std::move(frame);
  return payload;
}

FrameReading read_frame(const json::Value& frame) {
  FrameReading reading;
  if (!frame.is_object()) return reading;
  // The error member is looked for first, so a frame holding both error and choices reads as a
  // refusal and its choices are ignored. A frame that is not an object has already been returned
  // as other.
  if (auto error = frame.find("error"); error != frame.end()) {
    reading.kind = FrameReading::Kind::refusal;
    reading.error = *error;
    if (error->is_object()) {
      if (auto zelph = error->find("zelph"); zelph != error->end()) reading.extension = *zelph;
    }
    return reading;
  }
  // The kind is settled before the choices are examined: an object with missing, empty or
  // malformed choices is still a chunk, only without content or finish reason.
  reading.kind = FrameReading::Kind::chunk;
  if (auto zelph = frame.find("zelph"); zelph != frame.end()) reading.extension = *zelph;
  auto choices = frame.find("choices");
  if (choices == frame.end() || !choices->is_array() || choices->empty()) return reading;
  const json::Value& first = choices->front();
  if (!first.is_object()) return reading;
  if (auto delta = first.find("delta"); delta != first.end() && delta->is_object()) {
    if (auto content = delta->find("content"); content != delta->end() && content->is_string()) {
      reading.content = content->get<std::string>();
    }
  }
  // Read independently of the delta: a frame from text_frame fills only content, one from
  // final_frame only finish_reason.
  if (auto reason = first.find("finish_reason"); reason != first.end() && reason->is_string()) {
    reading.finish_reason = reason->get<std::string>();
  }
  return reading;
}

}  // namespace wf::memberships
