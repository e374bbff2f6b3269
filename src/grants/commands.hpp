#pragma once
// The grants area's page commands: crews, the tool door, site keys and screen approvals.

#include "core/command.hpp"

namespace wf::grants {

CommandTable grants_commands();

}  // namespace wf::grants
