/*
 * Carries a membership's policy to its daemon and returns the answer with the page's target
 * attached. That target is checked against the one rebuilt from the registry before sending, and
 * against the answer afterwards. The first failure ends the call.
 */
#include "agent/policy_dispatch.hpp"

#include "agent/control_client.hpp"
#include "config/memberships_registry.hpp"

namespace wf::policy_target {

Result<json::Value> dispatch(const Target& expected, std::string_view membership_id,
                             std::string pool_id, json::Value policy) {
  if (expected.nodeId.empty()) return fail("Policy daemon node must be observed before writing");
  auto entry = memberships::membership_entry(membership_id);
  if (!entry) return fail(std::move(entry.error()));
  {
    auto current = membership_policy_target(*entry, std::move(pool_id));
    if (!current) return fail(std::move(current.error()));
    if (auto ok = Target::verify(expected, *current); !ok) return fail(std::move(ok.error()));
  }
  json::Value request = agent::control_request("policy-write");
  request["policy"] = std::move(policy);
  auto answer =
      agent::control_request_at(expected.socketPath, std::move(request), agent::Timeout::secs(5));
  // A refusal from here on does not prove that nothing was written: the daemon may already hold
  // the new policy.
  if (!answer) return fail(std::move(answer.error()));
  if (auto ok = Target::verify_receipt(expected, *answer); !ok) return fail(std::move(ok.error()));
  (*answer)["policyTarget"] = serialize_policy_target(expected);
  return std::move(*answer);
}

}  // namespace wf::policy_target
