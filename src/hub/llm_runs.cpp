/*
 * Starts a language-model run on the hub and follows it by polling. llm_start checks its input,
 * reads the pool from the hub target and posts one run with a fresh key from llm_idempotency_key.
 * llm_poll keeps nothing between calls: the caller passes the job id and the cursor each time. It
 * asks for the output first and, unless the hub answers 200, for the stream and the status, so the
 * answer is built either by found or by not_found. The last key number handed out is the only
 * state here that outlives a call.
 */
#include "hub/llm_runs.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "core/utf8_text.hpp"
#include "core/encoding.hpp"
#include "hub/hub_client.hpp"
#include "hub/hub_requests.hpp"
#include "hub/models.hpp"
#include "hub/pool_ask.hpp"

namespace wf::hub {
namespace {

// llm_poll lowers a larger cursor to this value instead of refusing it, so 2000000 is sent as
// after=1000000.
constexpr std::uint64_t cursor_limit = 1000000;

// Together with the length check in llm_poll this keeps "/", "?" and "%" out of the id, which goes
// into the request paths unescaped.
bool job_id_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// A value that is not an object gives null just like a missing key, so found can ask a null output
// for its fields.
json::Value field_or_null(const json::Value& value, const char* key) {
  if (value.is_object() && value.contains(key)) return value[key];
  return nullptr;
}

// The answer of a poll that did not find the output.
json::Value not_found(std::optional<std::string> degraded_reason, json::Value status,
                      json::Value stream) {
  const bool degraded = degraded_reason.has_value();
  return json::Value{
      {"degraded", degraded},
      {"degradedReason", degraded ? json::Value(std::move(*degraded_reason)) : json::Value()},
      {"done", false},
      {"partialTextUnverified", true},
      {"status", std::move(status)},
      {"stream", std::move(stream)},
  };
}

// The answer of a poll that found the output: its text and what the output says of itself.
Result<json::Value> found(const json::Value& body) {
  const json::Value encoded = field_or_null(body, "outputBase64");
  auto bytes = base64_decode(encoded.is_string() ? encoded.get_ref<const std::string&>()
                                                 : std::string());
  if (!bytes) return fail(std::move(bytes.error()));
  std::string text = utf8_lossy(*bytes);
  json::Value output;
  // Output that is not JSON leaves output null: the decoded text itself becomes the answer's text,
  // and promptCustody, tokensGenerated and truncated are null. For example
  // {"text":"hi","truncated":true} gives text hi and truncated true, while a bare hi gives text hi
  // and truncated null.
  if (auto parsed = json::parse(text)) output = std::move(*parsed);
  const json::Value inner = field_or_null(output, "text");
  return json::Value{
      {"done", true},
      {"outputDigest", field_or_null(body, "digest")},
      {"promptCustody", field_or_null(output, "promptCustody")},
      {"structuralVerificationOnly", true},
      {"text", inner.is_string() ? inner : json::Value(std::move(text))},
      {"tokensGenerated", field_or_null(output, "tokensGenerated")},
      {"truncated", field_or_null(output, "truncated")},
  };
}

}  // namespace

std::string llm_idempotency_key() {
  static std::atomic<std::uint64_t> last{0};
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  std::uint64_t now = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
  // Two runs started within one millisecond must still be two runs to the hub.
  std::uint64_t before = last.load();
  std::uint64_t key = 0;
  do {
    // With before at 1000, a clock at 1000 gives 1001, and a clock set back to 900 gives 1001 too.
    // A failed exchange reloads before, so the key is worked out again from the newer value and
    // two threads never get the same number.
    key = now > before ? now : before + 1;
  } while (!last.compare_exchange_weak(before, key));
  return "wendlefax-chat-" + std::to_string(key) + "-" + std::to_string(::getpid());
}

Result<json::Value> llm_start(std::string_view prompt, std::string_view model_digest,
                              std::uint32_t max_tokens) {
  if (auto checked = validate_prompt(prompt); !checked) return fail(std::move(checked.error()));
  if (auto checked = validate_model_digest_public(model_digest); !checked) {
    return fail(std::move(checked.error()));
  }
  // The pool is settled before a session is opened, so a hub without a pool is refused before the
  // run request is built.
  auto target = hub_target();
  if (!target) return fail(std::move(target.error()));
  if (!target->pool_id) return fail(std::string(no_pool_yet_text));
  auto session = operator_session();
  if (!session) return fail(std::move(session.error()));

  const json::Value body{
      {"idempotencyKey", llm_idempotency_key()},
      {"maxTokens", clamp_max_tokens(max_tokens)},
      {"modelDigest", model_digest},
      {"poolId", *target->pool_id},
      {"prompt", prompt},
      {"queueIfUnavailable", true},
      {"schemaVersion", "zelph.contracts/1"},
      {"temperatureMilli", 700},
  };
  HubRequest request;
  request.method = "POST";
  request.url = request_url(session->target.request_base, "v1/operator/llm-runs");
  request.bearer = &session->credential;
  request.json_body = json::compact(body);
  auto reply = session->client.fetch(request, small_answer_limit);
  if (!reply) {
    const HubFailure& failure = reply.error();
    switch (failure.kind) {
      case HubFailureKind::no_answer:
        return fail(unreachable(session->target.request_base, failure.error));
      case HubFailureKind::body_failed:
        return fail("the hub answered but the body failed: " +
                    transport_error_text(failure.error));
      case HubFailureKind::over_limit:
        return fail("the llm run response exceeds the bounded limit");
    }
  }
  auto parsed = json::parse(reply->body);
  if (!parsed) return fail("the llm run response was not JSON");
  return pass_through(std::move(*parsed), reply->status);
}

Result<json::Value> llm_poll(std::string_view job_id, std::uint64_t after) {
  if (job_id.size() != 36) return fail(std::string(job_id_text));
  for (char c : job_id) {
    if (!job_id_byte(c)) return fail(std::string(job_id_text));
  }
  const std::uint64_t cursor = after > cursor_limit ? cursor_limit : after;
  const std::string id(job_id);

  auto output = authenticated_get("v1/operator/jobs/" + id + "/output", large_answer_limit);
  // A request that failed outright ends the poll here: stream and status stay null and are not
  // asked for.
  if (!output) return not_found(std::move(output.error()), nullptr, nullptr);
  // Any other status, an error included, counts as no output yet and leads to the two requests
  // below.
  if (output->status == 200) return found(output->body);

  std::optional<std::string> reason;
  json::Value stream;
  json::Value status;
  auto streamed = authenticated_get(
      "v1/operator/llm-runs/" + id + "/stream?after=" + std::to_string(cursor), large_answer_limit);
  if (streamed) {
    stream = std::move(streamed->body);
  } else {
    reason = std::move(streamed.error());
  }
  auto run = authenticated_get("v1/operator/llm-runs/" + id, small_answer_limit);
  if (run) {
    status = std::move(run->body);
  } else if (!reason) {
    // The first failure is the one reported: a status failure is kept only when the stream request
    // succeeded.
    reason = std::move(run.error());
  }
  return not_found(std::move(reason), std::move(status), std::move(stream));
}

}  // namespace wf::hub
