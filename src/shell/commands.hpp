#pragma once
// The shell's own page commands: what the application answers about itself and its window,
// stopping, legal documents, updates and start at login.

#include "core/command.hpp"

namespace wf::shell {

CommandTable shell_commands();

}  // namespace wf::shell
