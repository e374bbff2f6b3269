// The stand-in daemon's chat jobs and availability reading.

#include "standin_chat.hpp"

#include <utility>

#include "core/time_text.hpp"

namespace wf::standin {

namespace {

constexpr std::string_view schema = "zelph.agent-control/1";
constexpr std::string_view model =
    "sha256:5f1c0de2a3b4c5d6e7f80912a3b4c5d6e7f80912a3b4c5d6e7f80912a3b4c5d6";
// A poll hands out at most this many bytes, so a 100-byte answer takes eight polls: seven of 14
// bytes and a last one of 2.
constexpr std::size_t piece_bytes = 14;

json::Value ok(json::Value fields) {
  fields["schemaVersion"] = schema;
  fields["status"] = "ok";
  return fields;
}

json::Value refusal(std::string_view code, std::string_view cause) {
  return {{"schemaVersion", schema}, {"status", "refused"}, {"code", code}, {"cause", cause}};
}

// Gives null both for a value that is no object and for an absent key, so lookups can be chained.
// The pointer leads into the value passed in and holds only while that value lives unchanged.
const json::Value* member(const json::Value& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace

std::optional<json::Value> StandinChat::answer(const std::string& verb,
                                               const json::Value& request) {
  if (verb == "consume-chat-start") return start(request);
  if (verb == "consume-chat-poll") return poll(request);
  if (verb == "pool-availability") {
    return ok({{"availability",
                {{"at", chrono_now()},
                 {"freeGpus", 0},
                 {"idleCores", 6},
                 {"freeMemoryBytes", 8ull * 1024 * 1024 * 1024},
                 {"readyModels", 1}}}});
  }
  return std::nullopt;
}

// Builds the whole answer at once and stores it under a new job id; polls then only cut pieces
// from it. A refused request uses up no job number.
json::Value StandinChat::start(const json::Value& request) {
  const json::Value* consume = member(request, "consume");
  const json::Value* prompt = consume ? member(*consume, "prompt") : nullptr;
  if (prompt == nullptr || !prompt->is_string()) {
    return refusal("invalid_request", "a chat names its prompt");
  }
  std::string text = m_voice + " has one small model, and it heard you ask: \"" +
                     prompt->get<std::string>() + "\". It has no better answer than that.";
  const json::Value* collections = consume ? member(*consume, "collections") : nullptr;
  if (collections != nullptr && collections->is_array() && !collections->empty()) {
    text += " It looked in " + std::to_string(collections->size()) + " collection(s) too.";
  }
  // The first job is "chat-1" in group "group-chat-1", the next "chat-2".
  const std::string job_id = "chat-" + std::to_string(m_next++);
  m_jobs[job_id] = Job{std::move(text), 0};
  return ok({{"jobId", job_id},
             {"groupId", "group-" + job_id},
             {"modelDigest", model},
             {"promptCustody", "plaintext"},
             {"routing",
              {{"requested", "pool/auto"},
               {"taskType", "chat"},
               {"taskTypeBasis", "stand-in"},
               {"reason", "the only model the stand-in serves"},
               {"basis", "stand-in"}}}});
}

json::Value StandinChat::poll(const json::Value& request) {
  const json::Value* consume = member(request, "consume");
  const json::Value* job_id = consume ? member(*consume, "jobId") : nullptr;
  if (job_id == nullptr || !job_id->is_string()) {
    return refusal("invalid_request", "a poll names its job");
  }
  auto it = m_jobs.find(job_id->get<std::string>());
  if (it == m_jobs.end()) return refusal("unknown_job", "the stand-in daemon knows no such job");
  Job& job = it->second;
  // substr throws when its start lies past the end, but given grows by just what was cut and so
  // stops at the text's size. With 100 bytes and given at 98, this cuts 2 bytes and given becomes
  // 100.
  const std::string appended = job.text.substr(job.given, piece_bytes);
  job.given += appended.size();
  const bool done = job.given >= job.text.size();
  // totalLength counts the bytes handed out so far, this piece included, not the length of the
  // full answer. Tokens are reckoned at four bytes each, rounded down: 98 bytes give 24.
  json::Value answer = ok({{"appended", appended},
                           {"totalLength", job.given},
                           {"done", done},
                           {"tokensGenerated", job.given / 4},
                           {"promptTokens", 12}});
  if (done) {
    answer["verification"] = {{"outputDigest", "sha256:" + std::string(64, '0')}};
    // Erasing the job ends the life of the reference taken above, so everything read from it is
    // already in the answer. A further poll for this id gets "unknown_job".
    m_jobs.erase(it);
  }
  return answer;
}

}  // namespace wf::standin
