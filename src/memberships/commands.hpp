#pragma once
// The memberships area's page commands: the memberships list, the plaintext notice and the guest
// and Lunderby leaves.

#include "core/command.hpp"

namespace wf::memberships {

CommandTable memberships_commands();

}  // namespace wf::memberships
