/*
 * Builds the owner's guest requests, refuses bad values before sending, and shapes the hub's
 * replies for the page. Requests under a pool's path first take the pool id from `pool_target`;
 * admitting a guest needs just the node id. The two reads share `pool_get`, and the writes go
 * through `authenticated_send`. Minting an invitation is the exception among the replies: its
 * status and members are judged here, while the others pass the hub's status and body on.
 */
#include "hub/guest_requests.hpp"

#include <string>
#include <utility>

#include "core/white_space.hpp"
#include "hub/hub_requests.hpp"
#include "hub/hub_target.hpp"

namespace wf::hub {
namespace {

constexpr std::string_view no_pool_text = "the hub configuration names no pool yet";
constexpr std::size_t label_max_bytes = 64;

// `tail` must bring its own leading slash, as in "/guests"; nothing is encoded or inserted between
// the parts.
std::string pool_path(const std::string& pool_id, std::string_view tail) {
  std::string path = "v1/operator/pools/";
  path += pool_id;
  path += tail;
  return path;
}

// The target when it names a pool; the target's own text, or no_pool_text, otherwise.
Result<HubTarget> pool_target() {
  auto target = hub_target();
  if (!target) return fail(std::move(target.error()));
  if (!target->pool_id) return fail(std::string(no_pool_text));
  return target;
}

// `hubUrl` is taken from the exchange itself, not from the target read above, so it names the hub
// that the read reports having used.
Result<json::Value> pool_get(std::string_view tail) {
  auto target = pool_target();
  if (!target) return fail(std::move(target.error()));
  auto got = authenticated_get(pool_path(*target->pool_id, tail), small_answer_limit);
  if (!got) return fail(std::move(got.error()));
  auto answer = pass_through(std::move(got->body), got->status);
  answer["hubUrl"] = std::move(got->hub_url);
  return answer;
}

json::Value tiers_object(const memberships::GuestTiersView& tiers) {
  return json::Value{{"native", tiers.native},
                     {"serving", tiers.serving},
                     {"shardHosting", tiers.shardHosting},
                     {"wasmBatch", tiers.wasmBatch}};
}

bool any_tier(const memberships::GuestTiersView& tiers) {
  return tiers.wasmBatch || tiers.shardHosting || tiers.native || tiers.serving;
}

// The text member `key` of an object body.
const std::string* text_member(const json::Value& body, const char* key) {
  // `find` is used on objects only; other kinds of body count as lacking the member. The pointer
  // returned leads into `body`, so it is good only while that value lives unchanged.
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

Result<json::Value> guest_invitation_new(const GuestInvitationRequest& request) {
  // Both ends are allowed: 60 and 3600 pass, 59 and 3601 do not. The default of 0 is refused as
  // well.
  if (request.expires_in_seconds < 60 || request.expires_in_seconds > 3600) {
    return fail("a guest invitation lives 60 through 3600 seconds");
  }
  // Minting needs a hub home on this machine's side, and this is checked before the pool, so a
  // missing home is the refusal reported when both are lacking.
  if (!hub_home()) return fail(std::string(operator_views_elsewhere));
  auto target = pool_target();
  if (!target) return fail(std::move(target.error()));
  if (!any_tier(request.tiers)) return fail("a guest profile must offer at least one tier");

  json::Value profile{{"tiers", tiers_object(request.tiers)}};
  if (request.label) {
    // Trimming comes before measuring, so a label of blanks alone is refused and outer blanks do
    // not count towards the limit. Without a label the member is left out of the profile.
    const std::string_view trimmed = trim_white_space(*request.label);
    if (trimmed.empty() || trimmed.size() > label_max_bytes) {
      return fail("a guest label is 1 through 64 characters");
    }
    profile["label"] = std::string(trimmed);
  }
  const json::Value body{{"citizenship", "guest"},
                         {"expiresInSeconds", request.expires_in_seconds},
                         {"guestProfile", profile}};
  auto sent =
      authenticated_send("POST", pool_path(*target->pool_id, "/enrollment-invitations"), body);
  if (!sent) return fail(std::move(sent.error()));

  // Only 201 counts as minted; even a 200 is turned into an error. The hub's `code` is added when
  // it is text, otherwise "unknown".
  if (sent->status != 201) {
    const std::string* code = text_member(sent->body, "code");
    return fail("the hub refused to mint a guest invitation (" + std::to_string(sent->status) +
                "): " + (code ? *code : std::string("unknown")));
  }
  const std::string* join_code = text_member(sent->body, "joinCode");
  const std::string* expires_at = text_member(sent->body, "expiresAt");
  // A 201 without both texts is an error, since the page could not show a usable invitation.
  // Passing this check also proves that the body is an object, which the `find` below relies on.
  if (!join_code || !expires_at) return fail("the hub's guest invitation receipt was incomplete");

  json::Value answered_profile = profile;
  // The profile the hub reports takes precedence over the one requested, so the receipt shows what
  // the hub says it recorded.
  if (auto it = sent->body.find("guestProfile"); it != sent->body.end()) answered_profile = *it;
  return json::Value{{"citizenship", "guest"},
                     {"expiresAt", *expires_at},
                     {"guestProfile", std::move(answered_profile)},
                     {"hubUrl", target->hub_url},
                     {"joinCode", *join_code},
                     {"lifetimeSeconds", request.expires_in_seconds},
                     {"note", guest_invitation_note},
                     {"poolId", *target->pool_id}};
}

Result<json::Value> guests_list() { return pool_get("/guests"); }

Result<json::Value> guest_serving_read() { return pool_get("/guest-serving"); }

Result<json::Value> guest_admit(std::string_view node_id) {
  // The id is put into the path as it stands, so it has to pass this check before the path is
  // built.
  if (auto valid = validate_uuid_public(node_id); !valid) return fail(std::move(valid.error()));
  std::string path = "v1/operator/nodes/";
  path += node_id;
  path += "/admit";
  // The request carries an empty JSON object, not an empty body.
  auto sent = authenticated_send("POST", path, json::Value::object());
  if (!sent) return fail(std::move(sent.error()));
  auto answer = pass_through(std::move(sent->body), sent->status);
  answer["nodeId"] = std::string(node_id);
  return answer;
}

Result<json::Value> guest_serving_post(std::string_view serving_set,
                                       std::uint8_t request_ceiling_percent) {
  // The match is exact, including case.
  if (serving_set != "host-owned" && serving_set != "consenting-guests") {
    return fail("the serving set is host-owned or consenting-guests");
  }
  // The type can hold 0 through 255, so both ends need checking; 0 is also the default of the
  // page's argument.
  if (request_ceiling_percent < 1 || request_ceiling_percent > 100) {
    return fail("the request ceiling is 1 through 100 percent");
  }
  auto target = pool_target();
  if (!target) return fail(std::move(target.error()));
  const json::Value body{{"requestCeilingPercent", request_ceiling_percent},
                         {"servingSet", std::string(serving_set)}};
  auto sent = authenticated_send("PUT", pool_path(*target->pool_id, "/guest-serving"), body);
  if (!sent) return fail(std::move(sent.error()));
  return pass_through(std::move(sent->body), sent->status);
}

}  // namespace wf::hub
