#pragma once
// The Vistrel permission policy's page commands: read, preview and commit, and the all-off
// recovery's preview and commit. All five are asynchronous and run their store work on the
// blocking pool.

#include "core/command.hpp"

namespace wf::vistrel {

CommandTable policy_commands();

}  // namespace wf::vistrel
