#include "memberships/leave.hpp"

#include <filesystem>
#include <system_error>

#include "config/app_config.hpp"
#include "memberships/public_worker.hpp"

namespace wf::memberships {

namespace {

namespace fs = std::filesystem;
using json::Value;

constexpr std::string_view only_guests =
    "only a guest membership leaves this way; The Lunderby has its own button";

// Whether the recorded state root is where the registry's layout puts this membership's root. The
// path comes from a file on disk, and everything under it is about to be deleted: a root recorded
// anywhere else (the person's home, say, after the file was edited or damaged) is never deleted.
bool root_is_the_memberships_own(const MembershipEntry& entry) {
  auto expected = membership_root(entry.id);
  if (!expected || entry.stateRoot.empty()) return false;
  return fs::path(entry.stateRoot).lexically_normal() == expected->lexically_normal();
}

// Deletes the membership's root with everything in it. A root that is already gone, is not a
// directory, or cannot be deleted gives false. A symbolic link at the root's place is removed
// itself; what it points at is left alone.
bool remove_state_root(const MembershipEntry& entry) {
  if (!root_is_the_memberships_own(entry)) return false;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(entry.stateRoot, ec);
  if (ec || (!fs::is_directory(st) && !fs::is_symlink(st))) return false;
  fs::remove_all(entry.stateRoot, ec);
  return !ec;
}

// The agent's `leave` against the pool's hub; its receipt is handed on unread.
Result<Value> run_agent_leave(const MembershipEntry& entry) {
  auto run = run_child(
      child_with_environment(app_config::agent_executable(), {"leave"}, leave_environment(entry)));
  if (!run) return fail("could not start the leave ceremony: " + run.error());
  if (!run->success()) return fail("the leave was refused: " + refusal_words(run->err));
  auto receipt = read_receipt(run->out);
  if (!receipt) return fail("the leave ceremony printed no receipt");
  return std::move(*receipt);
}

// The registry's entry for the id is a guest membership: the guest leave's own checks.
Status a_guest_membership(std::string_view id) {
  auto entry = membership_entry(id);
  if (!entry) return fail(std::move(entry.error()));
  if (entry->citizenship != citizenship_guest) return fail(std::string(only_guests));
  return {};
}

}  // namespace

EnvList leave_environment(const MembershipEntry& entry) {
  EnvList env = membership_environment(entry.stateRoot);
  env.emplace_back("ZELPH_CONTROL_PLANE_URL", entry.hubUrl);
  if (entry.caPath) env.emplace_back("ZELPH_TLS_CA_PATH", *entry.caPath);
  return env;
}

Result<Value> leave_membership(std::string_view id, const agent::DaemonLink& link) {
  auto entry = membership_entry(id);
  if (!entry) return fail(std::move(entry.error()));

  // Whatever the daemon answers, and whether it answers at all, the leave goes on: the deactivation
  // tool takes the daemon down in any case.
  const bool daemon_stopped =
      link.at(entry->socketPath, agent::control_request("shutdown"), leave_shutdown_timeout)
          .has_value();

  auto deactivated = membership_tool(app_config::deactivate_tool(), entry->id, {});
  if (!deactivated) return fail(std::move(deactivated.error()));

  auto left = run_agent_leave(*entry);
  if (!left) return fail(std::move(left.error()));

  auto written = write_registry([&](MembershipsRegistry& registry) {
    std::erase_if(registry.memberships, [&](const MembershipEntry& e) { return e.id == id; });
  });
  if (!written) return fail(std::move(written.error()));

  const bool root_removed = remove_state_root(*entry);
  return Value{{"daemonStopped", daemon_stopped}, {"deactivated", std::move(*deactivated)},
               {"left", std::move(*left)},        {"membershipId", entry->id},
               {"rootRemoved", root_removed},     {"status", "left"}};
}

Result<Value> guest_pool_leave(std::string_view id, const agent::DaemonLink& link) {
  // Checked before the turn, so that a wrong id is refused at once, and again within it, since
  // a ceremony that ran meanwhile may have changed the registry.
  if (auto checked = a_guest_membership(id); !checked) return fail(std::move(checked.error()));
  const auto turn = membership_ceremonies().wait_for_turn();
  if (auto checked = a_guest_membership(id); !checked) return fail(std::move(checked.error()));
  auto answer = leave_membership(id, link);
  if (!answer) return answer;
  auto renewed = reactivate_public_worker();
  (*answer)["publicWorkerReactivated"] = renewed ? std::move(*renewed) : Value(nullptr);
  return answer;
}

Result<Value> public_pool_leave(const agent::DaemonLink& link) {
  // Without a Lunderby membership there is nothing to wait for; the leave looks again within
  // its turn.
  if (auto entry = membership_entry(public_membership_id); !entry) {
    return fail(std::move(entry.error()));
  }
  const auto turn = membership_ceremonies().wait_for_turn();
  return leave_membership(public_membership_id, link);
}

}  // namespace wf::memberships
