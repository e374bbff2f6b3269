#pragma once
// Commands that exist only in wendlefax-invoke, and only with --test-table: they let the tests
// drive the task runtime and the pool ceremony guard through the real gate and dispatcher
// without any area's commands. Every name starts with "test_"; none is ever in the
// application's table.

#include "core/command.hpp"

namespace wf::invoke {

CommandTable test_commands();

}  // namespace wf::invoke
