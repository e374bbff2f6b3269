#pragma once
// The file job's and the handoff's page commands.

#include "core/command.hpp"

namespace wf::vistrel {

CommandTable handoff_commands();

}  // namespace wf::vistrel
