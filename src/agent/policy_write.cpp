#include "agent/policy_write.hpp"

#include <utility>

#include "agent/control_client.hpp"
#include "agent/policy_dispatch.hpp"
#include "config/memberships_registry.hpp"
#include "config/policy_resolution.hpp"
#include "config/policy_target.hpp"
#include "core/pool_ceremony.hpp"

namespace wf::agent {

namespace {

using policy_target::Target;

constexpr Timeout write_timeout = Timeout::secs(5);

json::Value member_or_null(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? json::Value(nullptr) : *it;
}

// The status answer's policy is in one of the two states a daemon can coherently report:
// loaded with a policy object, or missing without one.
bool policy_state_coherent(const json::Value& status) {
  const json::Value state = member_or_null(status, "policyStatus");
  const json::Value policy = member_or_null(status, "policy");
  if (state == "loaded") return policy.is_object();
  if (state == "missing") return policy.is_null();
  return false;
}

Status setup_target_still(const setup_target::Target& expected) {
  auto current = setup_target::home_setup_target();
  if (!current) return fail(std::move(current.error()));
  return setup_target::Target::verify(expected, *current);
}

// Steps 6.2 to 6.11 of the guarded write, run while the caller holds the ceremony. Gives the
// daemon's answer to the write, not yet judged.
Result<json::Value> guarded_exchange(const Target& policy_target,
                                     const setup_target::Target& expected_setup,
                                     const std::optional<json::Value>& expected_reading,
                                     json::Value request, const DaemonLink& link) {
  // Both requests go to one socket, so the two targets must name the same one.
  if (expected_setup.socketPath != policy_target.socketPath) {
    return fail(std::string(destinations_disagree_text));
  }
  const std::string& socket = policy_target.socketPath;
  if (!expected_reading) return fail(std::string(reading_required_text));
  if (auto still = setup_target_still(expected_setup); !still) return fail(still.error());

  auto status = link.at(socket, control_request("status"), write_timeout);
  if (!status) return status;
  if (auto confirmed = setup_target::Target::verify_status(expected_setup.nodeId, *status);
      !confirmed) {
    return fail(confirmed.error());
  }
  // The page's choices were made on one reading; anything else now is refused rather than
  // overwritten.
  if (!policy_state_coherent(*status) || !json::same(status_reading(*status), *expected_reading)) {
    return fail(std::string(policy_changed_text));
  }
  if (auto still = setup_target_still(expected_setup); !still) return fail(still.error());

  auto written = link.at(socket, std::move(request), write_timeout);
  if (!written) return written;
  // The daemon may already hold the new policy; the page learns the truth from its next
  // status poll, but an answer for a machine that changed meanwhile is not passed on.
  if (auto still = setup_target_still(expected_setup); !still) return fail(still.error());
  return written;
}

}  // namespace

json::Value status_reading(const json::Value& status) {
  json::Value reading = json::Value::object();
  reading["nodeId"] = member_or_null(status, "nodeId");
  reading["policyStatus"] = member_or_null(status, "policyStatus");
  reading["policy"] = member_or_null(status, "policy");
  return reading;
}

Result<json::Value> control_policy_write(PolicyToggle toggle,
                                         std::optional<setup_target::Target> expected_setup,
                                         std::optional<json::Value> expected_reading,
                                         const DaemonLink& link) {
  const Target expected = policy_target::copy_policy_target(toggle.expectedTarget);
  auto body = machine_policy_body(std::move(toggle));
  if (!body) return fail(std::move(body.error()));
  json::Value request = control_request("policy-write");
  request["policy"] = std::move(*body);

  if (expected.nodeId.empty()) return fail(std::string(node_unobserved_text));
  {
    auto current = policy_target::home_policy_target();
    if (!current) return fail(std::move(current.error()));
    if (auto same = Target::verify(expected, *current); !same) return fail(same.error());
  }

  Result<json::Value> answer;
  if (!expected_setup) {
    answer = link.at(expected.socketPath, std::move(request), write_timeout);
  } else {
    auto ceremony = PoolCeremony::begin();
    if (!ceremony) return fail(std::move(ceremony.error()));
    answer = guarded_exchange(expected, *expected_setup, expected_reading, std::move(request),
                              link);
    // The ceremony ends here, on every way out of the exchange, before the receipt is judged.
  }
  if (!answer) return answer;

  if (auto receipt = Target::verify_receipt(expected, *answer); !receipt) {
    return fail(receipt.error());
  }
  (*answer)["policyTarget"] = policy_target::serialize_policy_target(expected);
  return answer;
}

Result<json::Value> control_policy_write_membership(std::string_view id,
                                                    const json::Value& policy) {
  // The target first: without one, nothing else of the policy is worth looking at.
  json::Value target_value(nullptr);
  if (policy.is_object() && !policy.empty()) {
    auto it = policy.find("expectedTarget");
    if (it != policy.end()) target_value = *it;
  }
  auto expected = policy_target::read_policy_target_value(target_value);
  if (!expected) return fail(std::string(policy_target_required_text));

  auto entry = memberships::membership_entry(id);
  if (!entry) return fail(std::move(entry.error()));
  {
    auto current = policy_target::membership_policy_target(*entry, expected->poolId);
    if (!current) return fail(std::move(current.error()));
    if (auto same = Target::verify(*expected, *current); !same) return fail(same.error());
  }

  Result<json::Value> body;
  if (entry->citizenship == "guest") {
    auto toggle = read_guest_policy_toggle(policy);
    if (!toggle) return fail(std::string(guest_policy_prefix) + toggle.error());
    body = guest_policy_body(std::move(*toggle));
  } else {
    auto toggle = read_membership_policy_toggle(policy);
    if (!toggle) return fail(std::string(membership_policy_prefix) + toggle.error());
    body = membership_policy_body(std::move(*toggle));
  }
  if (!body) return fail(std::move(body.error()));

  return policy_target::dispatch(*expected, id, expected->poolId, std::move(*body));
}

}  // namespace wf::agent
