#include "agent/status.hpp"

#include <optional>
#include <string>

#include "config/app_config.hpp"
#include "config/memberships_registry.hpp"
#include "config/policy_resolution.hpp"

namespace wf::agent {

namespace {

constexpr Timeout status_timeout = Timeout::secs(5);
constexpr Timeout preview_timeout = Timeout::secs(25);

template <class T>
std::optional<T> present(Result<T> result) {
  if (!result) return std::nullopt;
  return std::move(*result);
}

// The status read and checked against the targets snapshotted before the request.
Result<json::Value> checked_status(const DaemonLink& link, const TargetSources& targets) {
  // A target that cannot be built only means that this machine has not been set up far
  // enough for it; the status is then shown without it.
  std::optional<setup_target::Target> setup = present(targets.setup());
  std::optional<policy_target::Target> policy = present(targets.policy());

  std::string socket;
  if (setup) {
    socket = setup->socketPath;
  } else {
    auto configured = app_config::control_socket_path();
    if (!configured) return fail(std::move(configured.error()));
    socket = std::move(*configured);
  }

  auto answer = link.at(socket, control_request("status"), status_timeout);
  if (!answer) return answer;

  if (setup) {
    auto fresh = targets.setup();
    if (!fresh) return fail(std::move(fresh.error()));
    if (auto same = setup_target::Target::verify(*setup, *fresh); !same) {
      return fail(std::move(same.error()));
    }
    if (auto confirmed = setup_target::Target::verify_status(setup->nodeId, *answer); !confirmed) {
      return fail(std::move(confirmed.error()));
    }
    (*answer)["setupTarget"] = setup_target::serialize_setup_target(*setup);
  }

  if (policy) {
    // The status must come from the very socket the policy target names, or the page would
    // pair one daemon's status with another daemon's target.
    if (socket != policy->socketPath) return fail(std::string(policy_route_changed_text));
    auto fresh = targets.policy();
    if (!fresh) return fail(std::move(fresh.error()));
    if (auto same = policy_target::Target::verify(*policy, *fresh); !same) {
      return fail(std::move(same.error()));
    }
    return policy_target::bound_policy_status(*policy, std::move(*answer));
  }
  return answer;
}

Status setup_unchanged(const setup_target::Target& snapshot, const TargetSources& targets) {
  auto fresh = targets.setup();
  if (!fresh) return fail(std::move(fresh.error()));
  return setup_target::Target::verify(snapshot, *fresh);
}

}  // namespace

Result<json::Value> control_status(const DaemonLink& link, const TargetSources& targets,
                                   AppServices& services) {
  Result<json::Value> outcome = checked_status(link, targets);
  services.tray_status_changed(outcome);
  return outcome;
}

Result<json::Value> control_status_membership(std::string_view id, const DaemonLink& link) {
  auto entry = memberships::membership_entry(id);
  if (!entry) return fail(std::move(entry.error()));

  auto answer = link.at(entry->socketPath, control_request("status"), status_timeout);
  if (!answer) return answer;

  // The registry holds no pool id; the membership's daemon names the pool it serves.
  std::string pool_id;
  {
    const json::Value* text = nullptr;
    if (answer->is_object()) {
      auto identity = answer->find("policyIdentity");
      if (identity != answer->end() && identity->is_object()) {
        auto pool = identity->find("poolId");
        if (pool != identity->end() && pool->is_string()) text = &*pool;
      }
    }
    if (text == nullptr) return fail(std::string(member_pool_unavailable_text));
    pool_id = text->get<std::string>();
  }

  auto target = policy_target::membership_policy_target(*entry, pool_id);
  if (!target) return fail(std::move(target.error()));

  // Built again from a fresh lookup: a registry entry or identity file that changed while the
  // status was read makes the two differ.
  auto fresh_entry = memberships::membership_entry(id);
  if (!fresh_entry) return fail(std::move(fresh_entry.error()));
  auto fresh = policy_target::membership_policy_target(*fresh_entry, pool_id);
  if (!fresh) return fail(std::move(fresh.error()));
  if (auto same = policy_target::Target::verify(*target, *fresh); !same) {
    return fail(std::move(same.error()));
  }
  return policy_target::bound_policy_status(*target, std::move(*answer));
}

Result<json::Value> control_engine_models_preview(const DaemonLink& link,
                                                  const TargetSources& targets) {
  auto snapshot = targets.setup();
  if (!snapshot) return fail(std::move(snapshot.error()));
  if (auto same = setup_unchanged(*snapshot, targets); !same) return fail(std::move(same.error()));

  auto status = link.at(snapshot->socketPath, control_request("status"), status_timeout);
  if (!status) return status;
  if (auto confirmed = setup_target::Target::verify_status(snapshot->nodeId, *status); !confirmed) {
    return fail(std::move(confirmed.error()));
  }
  if (auto same = setup_unchanged(*snapshot, targets); !same) return fail(std::move(same.error()));

  auto preview =
      link.at(snapshot->socketPath, control_request("engine-models-preview"), preview_timeout);
  if (!preview) return preview;
  // A preview that took long may describe a daemon this machine no longer points at.
  if (auto same = setup_unchanged(*snapshot, targets); !same) return fail(std::move(same.error()));
  return preview;
}

}  // namespace wf::agent
