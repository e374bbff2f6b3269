/*
 * Sends the disk probe to the configured daemon, or checks a given target before and after asking
 * that target's own daemon.
 */
#include "agent/benchmarks.hpp"

#include <string>

namespace wf::agent {

namespace {

constexpr Timeout benchmark_timeout = Timeout::secs(5);

}  // namespace

Result<json::Value> control_disk_benchmark(const std::optional<policy_target::Target>& target,
                                           const DaemonLink& link, const TargetSources& targets) {
  if (!target) return link.configured(control_request("disk-benchmark"), benchmark_timeout);

  json::Value request = control_request("disk-benchmark");
  request["expectedIdentity"] = target->identity();
  // An empty nodeId fails before the current policy is read or anything is sent.
  if (target->nodeId.empty()) return fail(std::string(node_unobserved_text));

  auto current = targets.policy();
  if (!current) return fail(std::move(current.error()));
  // Only this machine's own daemon is probed, and only while the page's target is current.
  if (auto same = policy_target::Target::verify(*target, *current); !same) {
    return fail(std::move(same.error()));
  }

  // Uses the target's own socketPath, which the check above has just compared with current policy.
  auto answer = link.at(target->socketPath, std::move(request), benchmark_timeout);
  if (!answer) return answer;
  // A mismatch here discards a finished measurement: the page gets the error, not the figures.
  if (auto confirmed = policy_target::Target::verify_receipt(*target, *answer); !confirmed) {
    return fail(std::move(confirmed.error()));
  }
  (*answer)["policyTarget"] = policy_target::serialize_policy_target(*target);
  return answer;
}

}  // namespace wf::agent
