#include "memberships/listing.hpp"

#include <cstdlib>
#include <filesystem>
#include <future>
#include <vector>

#include "core/task_runtime.hpp"
#include "core/time_text.hpp"
#include "core/utf8_text.hpp"
#include "memberships/membership_tool.hpp"

namespace wf::memberships {

namespace {

using json::Value;

constexpr std::string_view not_a_guest = "the plaintext notice is a guest membership's tap";

void put_optional(Value& row, const char* key, const std::optional<std::string>& value) {
  if (value) row[key] = *value;
}

}  // namespace

std::optional<std::string> launch_agent_path(std::string_view id) {
  // The id comes from the registry file as it was read; only an id of the registry's own form may
  // name a file.
  if (!valid_membership_id(id)) return std::nullopt;
  const char* home = std::getenv("HOME");
  if (home == nullptr || !valid_utf8(home)) return std::nullopt;
  const std::filesystem::path unit = std::filesystem::path(home) / ".config/systemd/user" /
                                     ("wendlefax-agent-" + std::string(id) + ".service");
  return unit.string();
}

Value membership_row(const MembershipEntry& entry, bool reachable) {
  Value row{{"id", entry.id},
            {"citizenship", entry.citizenship},
            {"label", entry.label},
            {"hubUrl", entry.hubUrl},
            {"socketPath", entry.socketPath},
            {"stateRoot", entry.stateRoot},
            {"joinedAt", entry.joinedAt},
            {"reachable", reachable}};
  put_optional(row, "caPath", entry.caPath);
  put_optional(row, "joinedNodeId", entry.joinedNodeId);
  put_optional(row, "plaintextNoticeAcceptedAt", entry.plaintextNoticeAcceptedAt);
  if (entry.guestProfile) row["guestProfile"] = guest_profile_json(entry.guestProfile);
  auto unit = launch_agent_path(entry.id);
  row["launchAgentPath"] = unit ? Value(*unit) : Value(nullptr);
  return row;
}

Value memberships_list(const agent::DaemonLink& link) {
  // The list is read every few seconds; a registry that cannot be read lists as empty and the page
  // shows no memberships rather than an error it cannot act on.
  auto registry = read_registry();
  Value rows = Value::array();
  if (!registry) return Value{{"memberships", std::move(rows)}, {"schemaVersion", registry_schema}};

  // Every daemon is asked at once, each on a blocking worker of its own, so that silent daemons
  // cost one receive time-out together rather than one each. A worker that cannot be started
  // hands its ask back, and it is made here.
  std::vector<std::future<bool>> answered;
  answered.reserve(registry->memberships.size());
  for (const auto& entry : registry->memberships) {
    std::promise<bool> promise;
    answered.push_back(promise.get_future());
    auto ask = [&link, socket = entry.socketPath, promise = std::move(promise)]() mutable {
      try {
        promise.set_value(
            link.at(socket, agent::control_request("status"), list_status_timeout).has_value());
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    };
    if (auto refused = TaskRuntime::shared().spawn_blocking(std::move(ask))) refused->job();
  }
  for (std::size_t i = 0; i < answered.size(); ++i) {
    bool reachable = false;
    try {
      reachable = answered[i].get();
    } catch (...) {
      log_swallowed("memberships list: a daemon's status");
    }
    rows.push_back(membership_row(registry->memberships[i], reachable));
  }
  return Value{{"memberships", std::move(rows)}, {"schemaVersion", registry_schema}};
}

Result<Value> membership_notice_accept(std::string_view id) {
  auto entry = membership_entry(id);
  if (!entry) return fail(std::move(entry.error()));
  if (entry->citizenship != citizenship_guest) return fail(std::string(not_a_guest));
  const std::string accepted_at = entry->plaintextNoticeAcceptedAt.value_or(chrono_now());
  auto written = write_registry([&](MembershipsRegistry& registry) {
    for (auto& each : registry.memberships) {
      if (each.id == id && !each.plaintextNoticeAcceptedAt) {
        each.plaintextNoticeAcceptedAt = accepted_at;
      }
    }
  });
  if (!written) return fail(std::move(written.error()));
  return Value{{"membershipId", std::string(id)}, {"plaintextNoticeAcceptedAt", accepted_at}};
}

}  // namespace wf::memberships
