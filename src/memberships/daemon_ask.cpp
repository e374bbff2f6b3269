// The chat exchange with a daemon and the ask's summary.

#include "memberships/daemon_ask.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "agent/control_client.hpp"
#include "core/white_space.hpp"
#include "memberships/ask_frames.hpp"

namespace wf::memberships {

namespace {

// Failed polls in a row that end an ask; one good poll sets the count back to 0.
constexpr int failures_allowed = 5;

// An answer that is no object, or whose status is missing or not a string, counts as a refusal
// instead of throwing. Passing this test also proves the answer is an object, which the later find
// calls rely on.
bool answered_ok(const json::Value& answer) {
  if (!answer.is_object()) return false;
  auto status = answer.find("status");
  return status != answer.end() && status->is_string() && status->get<std::string>() == "ok";
}

json::Value member_or_null(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? json::Value(nullptr) : *it;
}

// The token limit is brought into 1 to 4096: 0 becomes 1, 500 stays, 10000 becomes 4096.
// Collections are left out when unset, while an empty list is still sent as a list.
json::Value start_request(const DaemonAsk& ask) {
  json::Value consume = json::Value::object();
  if (ask.collections) consume["collections"] = *ask.collections;
  consume["maxTokens"] = ask.max_tokens == 0 ? 1u : std::min<std::uint32_t>(ask.max_tokens, 4096);
  consume["modelDigest"] = ask.model_digest;
  consume["prompt"] = ask.prompt;
  json::Value request = agent::control_request("consume-chat-start");
  request["consume"] = std::move(consume);
  return request;
}

// `after` is the totalLength the last good poll reported, 0 at first.
json::Value poll_request(const std::string& job_id, std::uint64_t after) {
  json::Value request = agent::control_request("consume-chat-poll");
  request["consume"] = json::Value{{"after", after}, {"jobId", job_id}};
  return request;
}

// Carries the daemon's refusal whole. The job id appears only when a job had been started, and the
// text is whatever arrived before the refusal.
json::Value refused_answer(const DaemonAsk& ask, const json::Value& refusal,
                           const std::optional<std::string>& job_id, std::string text,
                           std::uint64_t frames) {
  json::Value answer = json::Value::object();
  answer["frames"] = frames;
  if (job_id) answer["jobId"] = *job_id;
  answer["membershipId"] = ask.membership_id;
  answer["refusal"] = refusal;
  answer["refused"] = true;
  answer["structuralVerificationOnly"] = true;
  answer["text"] = std::move(text);
  return answer;
}

}  // namespace

// Starts the job, then polls it until it is done, refused, failed too often or past the deadline.
// A refusal is a successful Result with `refused` true; only transport failures and a start answer
// without a job id give an error.
Result<json::Value> membership_ask_blocking(const DaemonAsk& ask, const FrameEmitter& emit,
                                            const AskTiming& timing) {
  const auto receive = agent::Timeout::secs(timing.receive_seconds);
  auto started = agent::control_request_at(ask.socket, start_request(ask), receive);
  if (!started) return fail(std::move(started.error()));
  const json::Value& start = *started;
  if (!answered_ok(start)) {
    emit(refusal_frame(start, ask.daemon_words));
    // No job exists yet, so the answer has no job id and no text, and the refusal is its single
    // frame.
    return refused_answer(ask, start, std::nullopt, std::string(), 1);
  }
  auto job = start.find("jobId");
  if (job == start.end() || !job->is_string()) return fail("the daemon's answer named no job");
  const std::string job_id = job->get<std::string>();

  emit(start_frame(start));
  // Counts the start frame just sent. A start, two text pieces and the final frame are reported as
  // 4.
  std::uint64_t frames = 1;
  // The time runs from the accepted start, on the steady clock, so a change of the system time
  // cannot stretch or cut it.
  const auto deadline = std::chrono::steady_clock::now() + timing.deadline;
  std::uint64_t after = 0;
  int failures = 0;
  std::string text;
  json::Value last_poll = json::Value::object();
  bool done = false;

  for (;;) {
    auto polled = agent::control_request_at(ask.socket, poll_request(job_id, after), receive);
    if (!polled) {
      // The first four failures in a row fall through to the deadline check and the pause, and the
      // next poll repeats the same `after`. The fifth ends the ask.
      if (++failures == failures_allowed) {
        return fail(ask.daemon_words + " stopped answering chat polls (" +
                    std::to_string(failures) + " consecutive failures): " + polled.error());
      }
    } else if (!answered_ok(*polled)) {
      emit(refusal_frame(*polled, ask.daemon_words));
      return refused_answer(ask, *polled, job_id, std::move(text), frames + 1);
    } else {
      failures = 0;
      const json::Value& poll = *polled;
      // A poll without new text sends no frame, so `frames` counts only what was emitted.
      if (auto appended = poll.find("appended"); appended != poll.end() && appended->is_string() &&
                                                 !appended->get<std::string>().empty()) {
        const std::string piece = appended->get<std::string>();
        text += piece;
        emit(text_frame(piece));
        ++frames;
      }
      // The value is read as unsigned, so a negative one, which would turn into a huge position,
      // is passed over and `after` stays as it was.
      if (auto total = poll.find("totalLength");
          total != poll.end() && total->is_number_integer() &&
          (total->is_number_unsigned() || total->get<std::int64_t>() >= 0)) {
        after = total->get<std::uint64_t>();
      }
      // Kept beyond the loop because the final frame and the summary's token counts come from the
      // last good poll.
      last_poll = poll;
      if (auto finished = poll.find("done");
          finished != poll.end() && finished->is_boolean() && finished->get<bool>()) {
        done = true;
        break;
      }
    }
    // Tested after the poll, so even a deadline of 0 allows one poll, and a job that finishes in a
    // late poll still counts as done.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(timing.poll_pause);
  }

  // Reached both when the job is done and when time ran out; `done` tells the two apart here, in
  // finishReason and in truncated.
  emit(final_frame(done, job_id, last_poll));
  json::Value answer = json::Value::object();
  answer["finishReason"] = done ? "stop" : "deadline";
  answer["frames"] = frames + 1;
  // These come from the start answer, the later group from the last poll; a member the daemon left
  // out becomes null, so the keys are present either way.
  for (std::string_view key : {"groupId", "modelDigest", "routing", "retrieval", "sealedTo"}) {
    answer[std::string(key)] = member_or_null(start, key);
  }
  answer["jobId"] = job_id;
  answer["membershipId"] = ask.membership_id;
  json::Value custody = member_or_null(last_poll, "promptCustody");
  // The last poll's word on custody wins; the start answer's is the fallback, for instance when no
  // poll succeeded.
  if (custody.is_null()) custody = member_or_null(start, "promptCustody");
  answer["promptCustody"] = std::move(custody);
  for (std::string_view key : {"promptTokens", "tokensGenerated", "trustBasis"}) {
    answer[std::string(key)] = member_or_null(last_poll, key);
  }
  answer["refusal"] = nullptr;
  answer["refused"] = false;
  answer["structuralVerificationOnly"] = true;
  answer["text"] = std::move(text);
  answer["truncated"] = !done;
  return answer;
}

// ASCII letters, digits and "-" pass, up to 64 bytes.
Status check_ask_id(std::string_view ask_id) {
  const bool ok = ask_id.size() <= 64 && std::ranges::all_of(ask_id, [](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                           (c >= 'a' && c <= 'z') || c == '-';
                  });
  if (!ok) return fail("the ask id must be short and alphanumeric");
  return {};
}

Status check_prompt(std::string_view prompt) {
  // The size is taken in bytes before trimming, so surrounding white space counts towards the
  // limit; exactly 16,384 bytes still pass.
  if (prompt.size() > 16'384 || trim_white_space(prompt).empty()) {
    return fail("the prompt is empty or longer than 16 KiB");
  }
  return {};
}

// An empty list passes; each name given must have 1 to 200 bytes.
Status check_collections(const std::vector<std::string>& collections) {
  if (collections.size() > 4) return fail("a Home ask answers with at most four collections");
  for (const std::string& collection : collections) {
    if (collection.empty() || collection.size() > 200) {
      return fail("a collection is named by its id or its name");
    }
  }
  return {};
}

Status check_model_digest(const std::optional<std::string>& model_digest) {
  if (!model_digest || *model_digest == "pool/auto") return {};
  const std::string& digest = *model_digest;
  // 71 is the 7 bytes of "sha256:" plus 64 hex digits. Upper-case digits are refused.
  const bool ok = digest.size() == 71 && digest.starts_with("sha256:") &&
                  std::ranges::all_of(digest.substr(7), [](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                  });
  if (!ok) return fail("the model is pool/auto or a sha256 digest");
  return {};
}

}  // namespace wf::memberships
