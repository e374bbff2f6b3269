// The home hub's availability stream and the public statistics of other hubs.

#include "hub/availability_stream.hpp"

#include <optional>
#include <utility>

#include "core/http_reason.hpp"
#include "hub/availability_blocks.hpp"
#include "hub/hub_client.hpp"
#include "hub/hub_requests.hpp"
#include "hub/hub_target.hpp"
#include "hub/operator_credential.hpp"

namespace wf::hub {

// Each setup failure returns its own text before a connection is opened, so `on_event` has then
// not been called. It is called from within `client->stream`, which returns only when the exchange
// is over.
std::string availability_stream(const std::function<void(json::Value)>& on_event,
                                std::stop_token stop) {
  auto target = hub_target();
  if (!target) return std::move(target.error());
  if (!target->pool_id) return "the app is not joined to a pool yet";
  auto home = hub_home();
  if (!home) return std::string(operator_views_elsewhere);
  auto credential = operator_credential(*home);
  if (!credential) return std::move(credential.error());
  auto client = hub_stream_client(target->ca_path);
  if (!client) return std::move(client.error());

  HubRequest request;
  request.url = request_url(target->request_base,
                            "v1/operator/pools/" + *target->pool_id + "/availability/stream");
  // The request holds a pointer to `credential`, which must therefore stay alive and unmoved until
  // `stream` returns.
  request.bearer = &*credential;
  request.accept = "text/event-stream";
  request.cancel = std::move(stop);

  AvailabilityBlocks blocks;
  std::optional<std::string> ended;
  // Returning false ends the transfer, yet `stream` then gives the status as if all had gone well.
  // The reason has to be found afterwards, from `ended` or from the status itself.
  const BodySink sink = [&](std::uint16_t status, std::string_view bytes) {
    if (status != 200) return false;
    auto complete = blocks.feed(bytes);
    if (!complete) {
      ended = "the availability stream sent an oversized event";
      return false;
    }
    for (const std::string& data : *complete) {
      // An event that is not JSON is skipped and the stream goes on.
      if (auto value = json::parse(data)) on_event(std::move(*value));
    }
    return true;
  };
  auto status = client->stream(request, sink);
  // This must come before the status checks: after an oversized event the status is still 200 and
  // would read as a normal end.
  if (ended) return std::move(*ended);
  if (!status) {
    // With `no_answer` no final status came, so the text names the hub's address; a failure after
    // that is a broken stream. A requested stop also arrives here as a failure.
    if (status.error().kind == HubFailureKind::no_answer) {
      return unreachable(target->request_base, status.error().error);
    }
    return "the availability stream broke: " + transport_error_text(status.error().error);
  }
  if (*status != 200)
    return "the hub refused the availability stream: " + http_status_text(*status);
  return "the stream ended";
}

Result<json::Value> membership_pool_stats(std::string_view hub_url,
                                          const std::filesystem::path& ca_path,
                                          std::stop_token stop) {
  auto client = hub_client(ca_path);
  if (!client) return fail(std::move(client.error()));
  HubRequest request;
  request.url = request_url(hub_url, "v1/meta/pool-stats");
  request.accept = "application/json";
  request.cancel = std::move(stop);
  // One byte past the bound tells an oversized answer from one that is exactly the bound.
  auto reply = client->fetch(request, pool_stats_limit + 1);
  if (!reply) {
    const HubFailure& failure = reply.error();
    if (failure.kind == HubFailureKind::no_answer) return fail(unreachable(hub_url, failure.error));
    if (failure.kind == HubFailureKind::over_limit) {
      return fail("the hub's aggregate was oversized");
    }
    return fail(transport_error_text(failure.error));
  }
  if (reply->status != 200) return fail("the hub answered " + http_status_text(reply->status));
  // A body of 262,145 bytes still fits the fetch bound and is refused here; a longer one has
  // already failed as `over_limit`.
  if (reply->body.size() > pool_stats_limit) return fail("the hub's aggregate was oversized");
  auto parsed = json::parse(reply->body);
  if (!parsed) return fail("the hub's aggregate was not JSON");
  return std::move(*parsed);
}

}  // namespace wf::hub
