#include "memberships/guest_join.hpp"

#include "core/white_space.hpp"
#include "core/time_text.hpp"
#include "memberships/join_code.hpp"
#include "memberships/membership_join.hpp"
#include "memberships/membership_tool.hpp"
#include "memberships/public_worker.hpp"
#include "config/memberships_registry.hpp"

namespace wf::memberships {

namespace {

using json::Value;

// The receipt's guest profile when it reads strictly as one; anything else is dropped.
std::optional<GuestProfileView> receipt_profile(const Value& receipt) {
  auto found = receipt.find("guestProfile");
  if (found == receipt.end()) return std::nullopt;
  auto profile = rec::Codec<GuestProfileView>::decode(*found);
  if (!profile) return std::nullopt;
  return std::move(*profile);
}

std::string chosen_label(const std::optional<std::string>& asked,
                         const std::optional<GuestProfileView>& profile) {
  if (asked) {
    const std::string_view trimmed = wf::trim_white_space(*asked);
    if (!trimmed.empty() && trimmed.size() <= 64) return std::string(trimmed);
  }
  if (profile && profile->label) return *profile->label;
  return std::string(default_guest_label);
}

// Steps after the agent's `join` that end without a registry entry: the receipt judged.
struct GuestReceipt {
  std::optional<std::string> node_id;
  std::string hub;
  std::optional<std::string> ca_path;
  std::optional<GuestProfileView> profile;
  std::optional<std::string> status;
};

Result<GuestReceipt> judge_receipt(const Value& receipt) {
  if (text_member(receipt, "citizenship") != std::optional<std::string>(citizenship_guest)) {
    return fail("the receipt does not name a guest enrollment");
  }
  auto hub = text_member(receipt, "controlPlaneUrl");
  if (!hub) return fail("the join receipt named no hub");
  GuestReceipt out{text_member(receipt, "nodeId"), std::move(*hub), text_member(receipt, "caPath"),
                   receipt_profile(receipt), text_member(receipt, "status")};
  if (out.ca_path && out.ca_path->empty()) out.ca_path.reset();
  return out;
}

}  // namespace

Result<Value> guest_pool_join(const GuestJoinArgs& args) {
  constexpr std::string_view already =
      "this machine already holds a membership in that pool; leave it first";
  // The checks that change nothing and run nothing come before the turn: a code that names no
  // pool, or a pool this machine is already in, is refused at once, never after a ceremony
  // that runs (its agent has no time limit).
  const std::string code(wf::trim_white_space(args.code));
  auto pool = join_code_pool(code);
  if (!pool) return fail(std::move(pool.error()));
  auto id = guest_membership_id(*pool);
  if (!id) return fail(std::move(id.error()));
  if (membership(*id)) return fail(std::string(already));

  const auto turn = membership_ceremonies().wait_for_turn();
  // A ceremony that ran while this one waited may have recorded this very membership.
  if (membership(*id)) return fail(std::string(already));

  auto place = prepare_membership_root(*id);
  if (!place) return fail(std::move(place.error()));

  // From here until the registry holds the entry, a failure takes the root away again.
  auto receipt = run_membership_join(place->root, citizenship_guest, code,
                                     "the guest join was refused: ");
  Result<GuestReceipt> judged =
      receipt ? judge_receipt(*receipt) : Result<GuestReceipt>(fail(std::move(receipt.error())));
  if (!judged) {
    discard_membership_root(place->root);
    return fail(std::move(judged.error()));
  }

  const std::string label = chosen_label(args.label, judged->profile);
  MembershipEntry entry{*id,
                        std::string(citizenship_guest),
                        label,
                        judged->hub,
                        judged->ca_path,
                        place->socket_path,
                        path_text(place->root),
                        judged->node_id,
                        chrono_now(),
                        judged->profile,
                        std::nullopt};
  auto written = write_registry([&](MembershipsRegistry& registry) { put_entry(registry, entry); });
  if (!written) {
    discard_membership_root(place->root);
    return fail(std::move(written.error()));
  }

  // The entry stands now: a failed activation leaves a membership the leave takes away whole.
  auto activated = activate_membership(*id, judged->hub, citizenship_guest, judged->ca_path);
  if (!activated) return fail(std::move(activated.error()));
  auto renewed = reactivate_public_worker();

  Value device_word = nullptr;
  if (judged->node_id) device_word = judged->node_id->substr(0, 8);
  return Value{
      {"activated", std::move(*activated)},
      {"admission", judged->status.value_or(std::string(pending_admission))},
      {"caPinned", entry.caPath.has_value()},
      {"citizenship", citizenship_guest},
      {"deviceWord", std::move(device_word)},
      {"guestProfile", guest_profile_json(entry.guestProfile)},
      {"hubOrigin", judged->hub},
      {"label", label},
      {"membershipId", *id},
      {"nodeId", judged->node_id ? Value(*judged->node_id) : Value(nullptr)},
      {"publicWorkerReactivated", renewed ? std::move(*renewed) : Value(nullptr)},
      {"socketPath", place->socket_path},
      {"status", "joined"},
  };
}

}  // namespace wf::memberships
