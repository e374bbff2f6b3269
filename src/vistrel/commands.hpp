#pragma once
// The Vistrel window's page commands.

#include "core/command.hpp"

namespace wf::vistrel {

CommandTable vistrel_commands();

}  // namespace wf::vistrel
