#pragma once
// The agent area's page commands: every command that is one or a few requests to the agent
// daemon, or one run of the agent executable.

#include "core/command.hpp"

namespace wf::agent {

CommandTable agent_commands();

}  // namespace wf::agent
