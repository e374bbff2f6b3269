/*
 * Sends the operator's node requests and shapes the answers for the page. node_remove and
 * node_removal_preview first ask the joined-device record, through offered, whether the device
 * joined recently; the other requests have no such check. A removal is guest_revoke with a
 * stricter reading of its answer. Ids are validated before node_path puts them into a path, and
 * node_roster does its own fetch so that its failures carry its own words.
 */
#include "hub/node_requests.hpp"

#include <string>
#include <utility>

#include "hub/hub_client.hpp"
#include "hub/hub_requests.hpp"

namespace wf::hub {
namespace {

// node_id goes in as it stands, so callers validate it first; a "/" or "?" in it would change
// which request is made.
std::string node_path(std::string_view node_id, std::string_view action) {
  std::string path = "v1/operator/nodes/";
  path += node_id;
  path += '/';
  path += action;
  return path;
}

// Whether the record offers this device now; its refusal words when it does not.
Status offered(const JoinedDeviceRecord& joined, std::string_view node_id,
               JoinedClock::time_point now, std::string_view refusal) {
  auto recent = joined.recently_joined(node_id, now);
  // A record that could not answer fails with its own words; refusal is kept for a clear no.
  if (!recent) return fail(std::move(recent.error()));
  if (!*recent) return fail(std::string(refusal));
  return {};
}

// "(code)" of a refusal body: its text member code, else "no code".
std::string refusal_code(const json::Value& body) {
  if (body.is_object()) {
    auto it = body.find("code");
    if (it != body.end() && it->is_string()) return it->get<std::string>();
  }
  return "no code";
}

}  // namespace

Result<json::Value> node_roster() {
  auto session = operator_session();
  if (!session) return fail(std::move(session.error()));
  HubRequest request;
  request.url = request_url(session->target.request_base, "v1/operator/nodes");
  // Points into session, which must therefore outlive the fetch.
  request.bearer = &session->credential;
  auto reply = session->client.fetch(request, large_answer_limit);
  if (!reply) {
    const HubFailure& failure = reply.error();
    switch (failure.kind) {
      case HubFailureKind::no_answer:
        return fail(unreachable(session->target.request_base, failure.error));
      case HubFailureKind::body_failed:
        return fail("the hub answered but the body failed: " + transport_error_text(failure.error));
      case HubFailureKind::over_limit:
        return fail("the node roster response exceeds the bounded limit");
    }
  }
  auto body = json::parse(reply->body);
  if (!body) return fail("the node roster response was not JSON");
  auto answer = pass_through(std::move(*body), reply->status);
  // Moved out only here, when nothing reads the session's target any more.
  answer["hubUrl"] = std::move(session->target.hub_url);
  return answer;
}

Result<json::Value> guest_revoke(std::string_view node_id) {
  if (auto valid = validate_uuid_public(node_id); !valid) return fail(std::move(valid.error()));
  auto sent = authenticated_send("POST", node_path(node_id, "revoke"), json::Value::object());
  if (!sent) return fail(std::move(sent.error()));
  auto answer = pass_through(std::move(sent->body), sent->status);
  answer["nodeId"] = std::string(node_id);
  return answer;
}

Result<json::Value> node_remove(const JoinedDeviceRecord& joined, std::string_view node_id,
                                JoinedClock::time_point now) {
  if (auto ok = offered(joined, node_id, now, remove_not_offered_text); !ok) {
    return fail(std::move(ok.error()));
  }
  // guest_revoke validates node_id before it sends, so there is no separate check here.
  auto revoked = guest_revoke(node_id);
  if (!revoked) return fail(std::move(revoked.error()));
  const auto status = (*revoked)["httpStatus"].get<std::uint16_t>();
  // guest_revoke hands back any status as data, so success is decided here. A 409 whose body has
  // the code busy fails with "it answered 409 (busy)", and one without a text code ends in "(no
  // code)".
  if (status != 202) {
    return fail("the hub did not remove the device: it answered " + std::to_string(status) +
                " (" + refusal_code((*revoked)["body"]) + ")");
  }
  return revoked;
}

Result<json::Value> node_removal_preview(const JoinedDeviceRecord& joined,
                                         std::string_view node_id, JoinedClock::time_point now) {
  if (auto ok = offered(joined, node_id, now, preview_not_offered_text); !ok) {
    return fail(std::move(ok.error()));
  }
  // The record is asked first, so an id it does not offer gets the record's refusal and not the
  // uuid text.
  if (auto valid = validate_uuid_public(node_id); !valid) return fail(std::move(valid.error()));
  auto got = authenticated_get(node_path(node_id, "sealed-removal-preview"), large_answer_limit);
  if (!got) return fail(std::move(got.error()));
  return pass_through(std::move(got->body), got->status);
}

Result<json::Value> node_disk_benchmark_request(std::string_view node_id) {
  if (auto valid = validate_uuid_public(node_id); !valid) return fail(std::move(valid.error()));
  auto sent = authenticated_send("POST", node_path(node_id, "disk-benchmark-request"),
                                 json::Value::object());
  if (!sent) return fail(std::move(sent.error()));
  auto answer = pass_through(std::move(sent->body), sent->status);
  answer["nodeId"] = std::string(node_id);
  return answer;
}

}  // namespace wf::hub
