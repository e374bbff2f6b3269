#pragma once
// The nearby host's page commands: showing six digits, reading the host with the devices that
// joined through it, and stopping it. Each waits on a child program or the hub and runs as a
// task.

#include "core/command.hpp"

namespace wf::memberships {

CommandTable nearby_commands();

}  // namespace wf::memberships
