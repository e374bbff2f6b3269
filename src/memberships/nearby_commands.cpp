#include "memberships/nearby_commands.hpp"

#include <array>

#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "hub/joined_devices.hpp"
#include "memberships/nearby_host.hpp"
#include "memberships/nearby_reading.hpp"

namespace wf::memberships {

namespace {

using enum CommandKind;

NearbyClock::time_point clock_now() { return NearbyClock::now(); }

// The start ends its pool ceremony before it answers, so the page may start the next one as
// soon as it reads the answer.
void nearby_host_start_command(PageCall&& call) {
  call.reply.answer(nearby_host_start(nearby_host_slot()));
}

void nearby_host_state_command(PageCall&& call) {
  call.reply.answer(run_blocking("nearby_host_state", [] {
    return nearby_host_reading(nearby_host_slot(), hub::nearby_joined(), clock_now);
  }));
}

void nearby_host_stop_command(PageCall&& call) {
  call.reply.answer(nearby_host_stop(nearby_host_slot(), hub::nearby_joined(), clock_now));
}

constexpr auto table = std::to_array<CommandEntry>({
    {"nearby_host_start", async, &nearby_host_start_command},
    {"nearby_host_state", async, &nearby_host_state_command},
    {"nearby_host_stop", async, &nearby_host_stop_command},
});

}  // namespace

CommandTable nearby_commands() { return table; }

}  // namespace wf::memberships
