#include "memberships/public_join.hpp"

#include "core/white_space.hpp"
#include "core/time_text.hpp"
#include "memberships/membership_join.hpp"
#include "memberships/membership_tool.hpp"
#include "memberships/public_worker.hpp"
#include "config/memberships_registry.hpp"

namespace wf::memberships {

namespace {

using json::Value;

Value not_open(const Value& document) {
  Value sentence = std::string(lunderby_not_open);
  if (document.is_object()) {
    if (auto found = document.find("sentence"); found != document.end()) sentence = *found;
  }
  return Value{{"sentence", std::move(sentence)}, {"status", "not-open"}};
}

}  // namespace

Result<Value> public_pool_join(const agent::DaemonLink& link) {
  constexpr std::string_view already = "this machine already holds a Lunderby membership";
  // Everything up to the registry check only asks and reads: it comes before the turn, so that
  // a Lunderby that is not open, or a membership already held, is answered at once.
  auto document = link.configured(agent::control_request("membership-join-document"),
                                  join_document_timeout);
  if (!document) return fail(std::move(document.error()));
  if (!document->is_object() || document->empty() ||
      text_member(*document, "status") != std::optional<std::string>("available")) {
    return not_open(*document);
  }
  auto code = text_member(*document, "joinCode");
  if (!code) return fail("the join document carried no code");
  auto hub = text_member(*document, "hubOrigin");
  if (!hub) return fail("the join document named no hub");
  auto pinned_at = document->find("caPinned");
  const bool ca_pinned = pinned_at != document->end() && pinned_at->is_boolean() &&
                         pinned_at->get<bool>();

  if (membership(public_membership_id)) return fail(std::string(already));

  const auto turn = membership_ceremonies().wait_for_turn();
  // A ceremony that ran while this one waited may have recorded the membership.
  if (membership(public_membership_id)) return fail(std::string(already));
  auto place = prepare_membership_root(public_membership_id);
  if (!place) return fail(std::move(place.error()));

  // Until the registry holds the entry, a failure takes the root away again, so that the next
  // try is not refused for an identity that no leave could find.
  const std::string trimmed(wf::trim_white_space(*code));
  auto receipt = run_membership_join(place->root, citizenship_worker, trimmed,
                                     "the Lunderby join was refused: ");
  if (!receipt) {
    discard_membership_root(place->root);
    return fail(std::move(receipt.error()));
  }
  auto node_id = text_member(*receipt, "nodeId");
  std::optional<std::string> ca_path;
  if (ca_pinned) ca_path = path_text(place->root / "hub-ca.pem");

  MembershipEntry entry{std::string(public_membership_id),
                        std::string(citizenship_worker),
                        std::string(lunderby_label),
                        *hub,
                        ca_path,
                        place->socket_path,
                        path_text(place->root),
                        node_id,
                        chrono_now(),
                        std::nullopt,
                        std::nullopt};
  auto written = write_registry([&](MembershipsRegistry& registry) { put_entry(registry, entry); });
  if (!written) {
    discard_membership_root(place->root);
    return fail(std::move(written.error()));
  }

  auto activated = activate_membership(public_membership_id, *hub, citizenship_worker, ca_path);
  if (!activated) return fail(std::move(activated.error()));
  return Value{{"activated", std::move(*activated)},
               {"caPinned", ca_pinned},
               {"citizenship", citizenship_worker},
               {"hubOrigin", *hub},
               {"membershipId", public_membership_id},
               {"nodeId", node_id ? Value(*node_id) : Value(nullptr)},
               {"socketPath", place->socket_path},
               {"status", "joined"}};
}

}  // namespace wf::memberships
