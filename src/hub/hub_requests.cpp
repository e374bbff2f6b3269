/*
 * Carries the operator's authenticated requests to the hub and checks identifiers by their form. A
 * session gathers target, credential and client; one shared exchange step adds the URL and the
 * bearer and words the failures, and the get and send calls parse what comes back. Each call opens
 * its own session, so nothing is kept between requests. An HTTP error status isn't a failure here:
 * it is returned beside the body for the caller to judge.
 */
#include "hub/hub_requests.hpp"

#include <utility>

#include "hub/operator_credential.hpp"

namespace wf::hub {
namespace {

constexpr std::string_view over_limit_text = "the hub response exceeds the bounded limit";
constexpr std::string_view not_json_text = "the hub response was not JSON";

// Fixed ranges keep the answer independent of the locale, which isxdigit doesn't promise.
bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The words of a failed exchange of the authenticated requests.
std::string failure_text(const HubFailure& failure, std::string_view request_base) {
  switch (failure.kind) {
    case HubFailureKind::no_answer:
      return unreachable(request_base, failure.error);
    case HubFailureKind::body_failed:
      return "the hub answered but the body failed: " + transport_error_text(failure.error);
    case HubFailureKind::over_limit:
      return std::string(over_limit_text);
  }
  // Reached only by a kind outside the three enumerators; it gives every path a return value.
  return unreachable(request_base, failure.error);
}

// Sends `request` to `path` on request_base with the bearer credential.
Result<HubReply> operator_exchange(OperatorSession& session, std::string_view path,
                                   HubRequest request, std::size_t limit) {
  // URL and bearer are overwritten whatever the caller set. The bearer points into the session,
  // which the caller keeps alive until fetch returns.
  request.url = request_url(session.target.request_base, path);
  request.bearer = &session.credential;
  auto reply = session.client.fetch(request, limit);
  if (!reply) return fail(failure_text(reply.error(), session.target.request_base));
  return std::move(*reply);
}

}  // namespace

// The first missing piece decides the error: a machine with a hub target but no hub home is told
// so before any credential is read.
Result<OperatorSession> operator_session() {
  auto target = hub_target();
  if (!target) return fail(std::move(target.error()));
  auto home = hub_home();
  if (!home) return fail(std::string(operator_views_elsewhere));
  auto credential = operator_credential(*home);
  if (!credential) return fail(std::move(credential.error()));
  auto client = hub_client(target->ca_path);
  if (!client) return fail(std::move(client.error()));
  // The moves come last because the client is built from the target's CA path.
  return OperatorSession{std::move(*target), std::move(*credential), std::move(*client)};
}

Result<GetAnswer> authenticated_get(std::string_view path, std::size_t limit) {
  auto session = operator_session();
  if (!session) return fail(std::move(session.error()));
  HubRequest request;
  request.method = "GET";
  auto reply = operator_exchange(*session, path, std::move(request), limit);
  if (!reply) return fail(std::move(reply.error()));
  // Parsing happens whatever the status, so a 404 with a JSON body is an answer and one with plain
  // text is an error.
  auto body = json::parse(reply->body);
  if (!body) return fail(std::string(not_json_text));
  return GetAnswer{std::move(*body), reply->status, std::move(session->target.hub_url)};
}

Result<SendAnswer> authenticated_send(std::string_view method, std::string_view path,
                                      const json::Value& body) {
  auto session = operator_session();
  if (!session) return fail(std::move(session.error()));
  HubRequest request;
  request.method = std::string(method);
  request.json_body = json::compact(body);
  auto reply = operator_exchange(*session, path, std::move(request), small_answer_limit);
  if (!reply) return fail(std::move(reply.error()));
  // An empty body, as with a 204, is a valid answer with null as its body; it must be caught
  // before the parser sees it.
  if (reply->body.empty()) return SendAnswer{reply->status, nullptr};
  auto parsed = json::parse(reply->body);
  if (!parsed) return fail(std::string(not_json_text));
  return SendAnswer{reply->status, std::move(*parsed)};
}

json::Value pass_through(json::Value body, std::uint16_t status) {
  return json::Value{{"body", std::move(body)}, {"httpStatus", status}};
}

// Accepts 36 characters, each a hex digit of either case or a hyphen, so an accepted text holds no
// slash, question mark or percent sign.
Status validate_uuid_public(std::string_view text) {
  if (text.size() != 36) return fail("the identifier is not a uuid");
  for (char c : text) {
    if (c != '-' && !hex_digit(c)) return fail("the identifier is not a uuid");
  }
  return {};
}

Status validate_model_digest_public(std::string_view text) {
  constexpr std::string_view prefix = "sha256:";
  auto refused = [] { return fail("the model digest is not a sha256 digest"); };
  // The whole text is 71 characters, 7 of prefix and 64 of digest. Checking this first also keeps
  // the substr below within bounds.
  if (text.size() != prefix.size() + 64 || !text.starts_with(prefix)) return refused();
  for (char c : text.substr(prefix.size())) {
    // Only lowercase passes, so hex_digit, which takes both cases, doesn't fit here.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return refused();
  }
  return {};
}

}  // namespace wf::hub
