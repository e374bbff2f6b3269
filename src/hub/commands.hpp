#pragma once
// The hub area's page commands.

#include "core/command.hpp"

namespace wf::hub {

CommandTable hub_commands();

}  // namespace wf::hub
