#include "agent/policy_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "agent/depth_door.hpp"
#include "agent/policy_write.hpp"
#include "core/page_call.hpp"
#include "core/task_runtime.hpp"

namespace wf::agent::handlers {

void control_policy_write(PageCall&& call) {
  // Read in this order so that the argument error names the first argument that fails.
  auto policy = arg<PolicyToggle>(call, "policy");
  if (!policy) return call.reply.error(std::move(policy.error()));
  auto setup = arg<std::optional<setup_target::Target>>(call, "expectedTarget");
  if (!setup) return call.reply.error(std::move(setup.error()));
  auto reading = arg<std::optional<json::Value>>(call, "expectedReading");
  if (!reading) return call.reply.error(std::move(reading.error()));
  call.reply.answer(
      agent::control_policy_write(std::move(*policy), std::move(*setup), std::move(*reading)));
}

void control_policy_write_membership(PageCall&& call) {
  auto id = arg<std::string>(call, "id");
  if (!id) return call.reply.error(std::move(id.error()));
  auto policy = arg<json::Value>(call, "policy");
  if (!policy) return call.reply.error(std::move(policy.error()));
  call.reply.answer(agent::control_policy_write_membership(*id, *policy));
}

void control_door_begin(PageCall&& call) {
  auto door = arg<std::string>(call, "target");
  if (!door) return call.reply.error(std::move(door.error()));
  auto expected = arg<policy_target::Target>(call, "expectedTarget");
  if (!expected) return call.reply.error(std::move(expected.error()));
  call.reply.answer(run_blocking("control_door_begin", [&] {
    return agent::control_door_begin(*door, std::move(*expected));
  }));
}

void control_door_disable(PageCall&& call) {
  auto epoch = arg<std::uint64_t>(call, "epoch");
  if (!epoch) return call.reply.error(std::move(epoch.error()));
  call.reply.answer(
      run_blocking("control_door_disable", [&] { return agent::control_door_disable(*epoch); }));
}

void control_door_cancel(PageCall&& call) {
  auto epoch = arg<std::uint64_t>(call, "epoch");
  if (!epoch) return call.reply.error(std::move(epoch.error()));
  call.reply.answer(agent::control_door_cancel(*epoch));
}

}  // namespace wf::agent::handlers
