// The joined command table of every area; see dispatcher.hpp. Each area adds one line: its
// header below and its table in the list.

#include "dispatch/command_table.hpp"
#include "agent/commands.hpp"
#include "config/commands.hpp"
#include "grants/commands.hpp"
#include "hub/commands.hpp"
#include "hub/guest_commands.hpp"
#include "memberships/commands.hpp"
#include "memberships/nearby_commands.hpp"
#include "shell/ceremony_commands.hpp"
#include "shell/commands.hpp"
#include "social/commands.hpp"
#include "vistrel/commands.hpp"
#include "vistrel/handoff_commands.hpp"
#include "vistrel/policy_commands.hpp"

#include <initializer_list>
#include <vector>

namespace wf::dispatch {

namespace {

std::vector<CommandEntry> join_area_tables() {
  std::vector<CommandEntry> all;
  for (CommandTable area : std::initializer_list<CommandTable>{
           // One line per area, e.g. wf::agent::agent_commands(),
           wf::agent::agent_commands(),
           wf::config::config_commands(),
           wf::grants::grants_commands(),
           wf::hub::hub_commands(),
           wf::hub::guest_commands(),
           wf::memberships::memberships_commands(),
           wf::memberships::nearby_commands(),
           wf::shell::shell_commands(),
           wf::shell::ceremony_commands(),
           wf::social::social_commands(),
           wf::vistrel::vistrel_commands(),
           wf::vistrel::policy_commands(),
           wf::vistrel::handoff_commands(),
       }) {
    all.insert(all.end(), area.begin(), area.end());
  }
  return all;
}

}  // namespace

CommandTable app_commands() {
  static const std::vector<CommandEntry> table = join_area_tables();
  return table;
}

}  // namespace wf::dispatch
