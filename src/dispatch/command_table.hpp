#pragma once
// Every area's commands joined into the application's one table.

#include "core/command.hpp"

namespace wf::dispatch {

// Built once, on first use; lives for the rest of the process.
CommandTable app_commands();

}  // namespace wf::dispatch
