#include "agent/benchmark_commands.hpp"

#include <optional>

#include "agent/benchmarks.hpp"
#include "agent/plain_asks.hpp"
#include "config/policy_target.hpp"
#include "core/page_call.hpp"

namespace wf::agent::handlers {

void control_disk_benchmark(PageCall&& call) {
  // The target is optional: absent, null, or a payload that is not an object all mean the
  // plain probe. A target that is there must read as a policy target.
  std::optional<policy_target::Target> target;
  if (!call.is_bytes() && call.args->is_object()) {
    auto found = call.args->find("target");
    if (found != call.args->end() && !found->is_null()) {
      auto read = policy_target::read_policy_target_value(*found);
      if (!read) return call.reply.error(invalid_args("target", call.name, read.error()));
      target = std::move(*read);
    }
  }
  call.reply.answer(agent::control_disk_benchmark(target));
}

void control_host_bandwidth_benchmark(PageCall&& call) {
  call.reply.answer(ask_plain(host_bandwidth_benchmark_verb));
}

void control_lan_status(PageCall&& call) { call.reply.answer(ask_plain(lan_status_verb)); }

}  // namespace wf::agent::handlers
