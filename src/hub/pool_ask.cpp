/*
 * Sends one prompt to the hub and turns the streamed answer into relayed frames and a closing
 * summary. pool_ask runs its checks in order and returns the first failure before a request is
 * made. Then the sink feeds the body of a 200 to EventStream, whose events go through take_data
 * into PoolAskState and on to on_frame; the body of another status is gathered as text. The
 * callbacks leave their findings in locals shared by reference, which are judged once the stream
 * call has returned.
 */
#include "hub/pool_ask.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/utf8_text.hpp"
#include "core/white_space.hpp"
#include "hub/event_stream.hpp"
#include "hub/hub_client.hpp"
#include "hub/hub_requests.hpp"
#include "hub/hub_target.hpp"
#include "hub/models.hpp"
#include "hub/operator_credential.hpp"
#include "hub/pool_ask_state.hpp"

namespace wf::hub {
namespace {

constexpr std::size_t prompt_limit = 16384;
constexpr std::size_t refused_body_limit = 262144;

bool ask_id_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// The clamp is applied here, so a caller may pass whatever count it was given: 9000 goes out as
// 4096 and 0 as 1.
json::Value request_body(std::string_view prompt, std::uint32_t max_tokens) {
  return json::Value{
      {"max_tokens", clamp_max_tokens(max_tokens)},
      {"messages", json::Value::array({json::Value{{"content", prompt}, {"role", "user"}}})},
      {"model", "pool/auto"},
      {"stream", true},
  };
}

// The hub's body of a refused request: its JSON, else {raw: the text}.
json::Value refused_body(const std::string& body) {
  auto parsed = json::parse(body);
  if (parsed) return std::move(*parsed);
  return json::Value{{"raw", utf8_lossy(body)}};
}

}  // namespace

// An empty id passes: the length check only has an upper bound and the loop then finds nothing to
// refuse.
Status validate_ask_id(std::string_view ask_id) {
  if (ask_id.size() > 64) return fail(std::string(ask_id_text));
  for (char c : ask_id) {
    if (!ask_id_byte(c)) return fail(std::string(ask_id_text));
  }
  return {};
}

Status validate_prompt(std::string_view prompt) {
  // The size is taken before trimming, so 16,384 letters followed by one newline are refused
  // although the trimmed text would fit.
  if (prompt.size() > prompt_limit || trim_white_space(prompt).empty()) {
    return fail(std::string(prompt_text));
  }
  return {};
}

std::uint32_t clamp_max_tokens(std::uint32_t max_tokens) {
  if (max_tokens == 0) return 1;
  return max_tokens > 4096 ? 4096 : max_tokens;
}

Result<json::Value> pool_ask(std::string_view prompt, std::uint32_t max_tokens,
                             const FrameCallback& on_frame) {
  if (auto checked = validate_prompt(prompt); !checked) return fail(std::move(checked.error()));
  // Target and pool come before the credential, so a device without them is told so without the
  // secret file being opened.
  auto target = hub_target();
  if (!target) return fail(std::move(target.error()));
  if (!target->pool_id) return fail(std::string(no_pool_yet_text));
  auto home = hub_home();
  if (!home) return fail(std::string(operator_views_elsewhere));
  auto credential = operator_credential(*home);
  if (!credential) return fail(std::move(credential.error()));
  auto client = hub_stream_client(target->ca_path);
  if (!client) return fail(std::move(client.error()));

  HubRequest request;
  request.method = "POST";
  request.url = request_url(target->request_base, "v1/chat/completions");
  // This points at the local credential, which therefore has to stay in place until stream has
  // returned.
  request.bearer = &*credential;
  request.json_body = json::compact(request_body(prompt, max_tokens));
  request.headers = {{"x-zelph-pool-id", *target->pool_id}, {"accept", "text/event-stream"}};

  // A refused request's body, bounded; the stream of an answered one.
  std::string refused;
  bool refused_over = false;
  EventStream events;
  PoolAskState state;
  std::optional<std::string> stream_error;

  // take has three outcomes: an error, which is kept for after the stream; no frame, which relays
  // nothing; or a frame. The frame is relayed before done() is asked, so one that carries a
  // refusal still reaches the page before reading stops.
  const auto take_data = [&](std::string data) {
    auto frame = state.take(data);
    if (!frame) {
      stream_error = std::move(frame.error());
      return false;
    }
    if (*frame) on_frame(**frame);
    return !state.done();
  };
  const BodySink sink = [&](std::uint16_t status, std::string_view bytes) {
    if (status != 200) {
      // Subtracting keeps the comparison from overflowing, since refused never grows past the
      // limit. With 262,000 bytes held there is room for 144, and a chunk of 145 is dropped whole
      // and ends the reading.
      if (bytes.size() > refused_body_limit - refused.size()) {
        refused_over = true;
        return false;
      }
      refused.append(bytes);
      return true;
    }
    auto fed = events.feed(bytes, take_data);
    if (!fed) {
      stream_error = std::move(fed.error());
      return false;
    }
    return *fed == EventStream::Fed::more;
  };

  auto status = client->stream(request, sink);
  if (!status) {
    const HubFailure& failure = status.error();
    if (failure.kind == HubFailureKind::no_answer) {
      return fail(unreachable(target->request_base, failure.error));
    }
    // The status arrived but the body broke. A stream that refused a byte already has its
    // own words.
    if (stream_error) return fail(std::move(*stream_error));
    if (failure.status != 200) {
      return fail("the hub answered " + std::to_string(failure.status) +
                  " but the body failed: " + transport_error_text(failure.error));
    }
    return fail("the answer stream broke: " + transport_error_text(failure.error));
  }
  // The status line is read; which status it was only shows here when the body was empty.
  if (*status != 200) {
    // This has to come first: after an overflow refused holds only the start of the body, which
    // must not be passed on as the hub's answer.
    if (refused_over) {
      return fail("the hub answered " + std::to_string(*status) + " with an oversized body");
    }
    return json::Value{
        {"body", refused_body(refused)}, {"httpStatus", *status}, {"refused", true}};
  }
  // A status of 200 does not yet mean a good answer, because the sink may have stopped on a
  // malformed stream or on text past its bound.
  if (stream_error) return fail(std::move(*stream_error));
  return state.summary();
}

}  // namespace wf::hub
