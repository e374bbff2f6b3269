#pragma once
// Page-command handlers of the contribution policy: the machine and membership policy writes
// (answered on the main thread) and the depth doors (begin and disable run as tasks, cancel
// answers at once).

#include "core/page_call.hpp"

namespace wf::agent::handlers {

void control_policy_write(PageCall&& call);
void control_policy_write_membership(PageCall&& call);

void control_door_begin(PageCall&& call);
void control_door_disable(PageCall&& call);
void control_door_cancel(PageCall&& call);

}  // namespace wf::agent::handlers
