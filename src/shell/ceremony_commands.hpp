#pragma once
// The home pool's ceremonies as page commands: creating a pool, joining one by code or six
// digits, and the Home lifecycle. Each waits on a child program and runs as a task; each but
// the lifecycle's prepare step holds the pool ceremony from its first check to its answer.

#include "core/command.hpp"

namespace wf::shell {

CommandTable ceremony_commands();

}  // namespace wf::shell
