#pragma once
// The configuration area's page commands.

#include "core/command.hpp"

namespace wf::config {

CommandTable config_commands();

}  // namespace wf::config
