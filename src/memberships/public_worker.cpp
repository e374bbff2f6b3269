/*
 * Looks up the registry's public membership and runs its activation again from the recorded id,
 * hub URL, citizenship and CA path, turning a failure into an ordinary answer.
 */
#include "memberships/public_worker.hpp"

#include "config/memberships_registry.hpp"
#include "memberships/membership_tool.hpp"

namespace wf::memberships {

std::optional<json::Value> reactivate_public_worker() {
  auto entry = membership(public_membership_id);
  if (!entry) return std::nullopt;
  auto activated = activate_membership(entry->id, entry->hubUrl, entry->citizenship, entry->caPath);
  if (!activated) return json::Value{{"error", activated.error()}, {"status", "refused"}};
  return std::move(*activated);
}

}  // namespace wf::memberships
