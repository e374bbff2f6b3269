/*
 * Measures the hub in two ways: whether it reports itself ready, and how fast it delivers a body.
 * Both build a fresh client, send one GET and turn the outcome into JSON, keeping the HTTP status
 * as data, so only a failed exchange, a failed setup or an unreadable health body is an error. The
 * readiness path carries no credential and collects a small body; the bandwidth path opens an
 * operator session and only counts bytes. The rate arithmetic is kept apart from the exchange and
 * works on plain numbers.
 */
#include "hub/hub_probes.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "config/pool_record.hpp"
#include "core/encoding.hpp"
#include "hub/hub_client.hpp"
#include "hub/hub_requests.hpp"
#include "hub/hub_target.hpp"

namespace wf::hub {
namespace {

// The rate's product needs more than 64 bits before the division.
__extension__ typedef unsigned __int128 Wide;

}  // namespace

// 0 becomes 1 and 100,000,000 becomes 67,108,864; a size within the range is kept.
std::uint32_t probe_size(std::uint32_t bytes) { return std::clamp(bytes, 1u, probe_max_bytes); }

// 1,000,000 bytes in 250,000,000 ns give 4,000,000 bytes per second.
std::uint64_t bytes_per_second(std::uint64_t received, std::chrono::nanoseconds elapsed) {
  // A zero or negative time counts as 1 ns, which rules out a division by zero and a negative
  // value wrapping to a huge divisor.
  const auto nanos = static_cast<Wide>(std::max<std::int64_t>(elapsed.count(), 1));
  // From 18,446,744,074 bytes upwards the product no longer fits 64 bits.
  const Wide rate = static_cast<Wide>(received) * 1'000'000'000u / nanos;
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  // The cap comes before the narrowing cast, which would otherwise drop the high bits and report a
  // small rate.
  return rate > most ? most : static_cast<std::uint64_t>(rate);
}

Result<json::Value> hub_health() {
  auto target = hub_target();
  if (!target) return fail(std::move(target.error()));
  auto client = hub_client(target->ca_path);
  if (!client) return fail(std::move(client.error()));

  HubRequest request;
  request.url = request_url(target->request_base, "health/ready");
  auto reply = client->fetch(request, small_answer_limit);
  if (!reply) {
    // Each kind must return here, because the code below reads the reply's value; a new kind needs
    // its own returning case.
    const HubFailure& failure = reply.error();
    switch (failure.kind) {
      case HubFailureKind::no_answer:
        return fail(unreachable(target->request_base, failure.error));
      case HubFailureKind::body_failed:
        return fail("the hub answered but the body failed: " + transport_error_text(failure.error));
      case HubFailureKind::over_limit:
        return fail("the hub health response exceeds the bounded limit");
    }
  }
  // The status isn't looked at first, so a 503 with a JSON body is still a reading, while a 200
  // with an HTML page fails.
  auto body = json::parse(reply->body);
  if (!body) return fail("the hub health response was not JSON");

  // The fingerprint is of the file as it is now; a file gone since the request reads as null
  // rather than failing a health reading that otherwise stands.
  json::Value ca_sha256 = nullptr;
  if (auto ca = bounded_read(target->ca_path, ca_limit)) ca_sha256 = sha256_digest(*ca);

  return json::Value{
      {"askedUrl", target->request_base},
      {"body", std::move(*body)},
      {"caSha256", std::move(ca_sha256)},
      {"httpStatus", reply->status},
      {"hubUrl", target->hub_url},
      {"poolId", target->pool_id ? json::Value(*target->pool_id) : json::Value(nullptr)},
  };
}

Result<json::Value> hub_bandwidth_probe(std::uint32_t bytes) {
  const std::uint32_t asked = probe_size(bytes);
  auto session = operator_session();
  if (!session) return fail(std::move(session.error()));

  HubRequest request;
  request.url = request_url(session->target.request_base,
                            "v1/operator/bandwidth-probe?bytes=" + std::to_string(asked));
  // The request borrows the credential, so the session has to outlive the exchange.
  request.bearer = &session->credential;
  // Only the count of the body matters, so it is counted as it arrives and not kept.
  std::uint64_t received = 0;
  BodySink count = [&received](std::uint16_t, std::string_view piece) {
    received += piece.size();
    return true;
  };
  // The session is already built, so reading the CA file and the credential isn't timed. The
  // steady clock keeps a change of the system time out of the result.
  const auto start = std::chrono::steady_clock::now();
  // The session's client allows 30 seconds for the whole exchange, so a full 64 MiB probe has to
  // average about 2.24 MB per second to finish.
  auto status = session->client.stream(request, count);
  const auto end = std::chrono::steady_clock::now();
  if (!status) {
    const HubFailure& failure = status.error();
    if (failure.kind == HubFailureKind::no_answer) {
      return fail(unreachable(session->target.request_base, failure.error));
    }
    return fail("the hub answered but the probe body failed: " +
                transport_error_text(failure.error));
  }
  const auto elapsed = std::max(end - start, std::chrono::steady_clock::duration::zero());
  const auto elapsed_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);

  // Bytes of any other answer aren't the requested probe body, so no rate is worked out from them.
  if (*status != 200) {
    return json::Value{
        {"bytes", received}, {"httpStatus", *status}, {"hubUrl", session->target.hub_url}};
  }
  return json::Value{
      {"advisory", true},
      {"bytes", received},
      {"bytesPerSecond", bytes_per_second(received, elapsed_ns)},
      {"elapsedMilliseconds",
       static_cast<std::uint64_t>(
           std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_ns).count())},
      {"httpStatus", *status},
      {"hubUrl", session->target.hub_url},
      {"lanOnly", false},
      {"schedulingAuthority", "none"},
      {"transport", "hub-https"},
  };
}

}  // namespace wf::hub
