#pragma once
// The stand-in pool's ceremonies, run as the agent executable's sub-commands and as the
// activation and deactivation tools, so that scripts/try can walk a first run: create a pool
// on this machine, join one by code or six digits, join a friend's pool as a guest.
//
//   wendlefax-standin-pool join | join-nearby      the code on standard input; one receipt
//   wendlefax-standin-pool leave                    a membership's leave; one receipt
//   wendlefax-standin-pool nearby-host              six digits for join-nearby (standin_nearby.hpp)
//   wendlefax-standin-pool activate [--membership ID | --create-pool]
//   wendlefax-standin-pool deactivate [--membership ID]
//
// Without arguments the tools turn Start at login on or off for this machine's own daemon.
//
// A home join or a creation writes the agent's identity at ZELPH_AGENT_STATE_PATH naming the
// stand-in daemon's node and the pool of the hub home ZELPH_HUB_HOME names, and the pool's CA at
// ZELPH_JOIN_CA_OUTPUT_PATH; a creation also writes the personal pool record. A code holding the
// word "refuse" is refused, as a spent code would be. The code itself is never printed.

#include <string>
#include <vector>

namespace wf::standin {

int join_main(const std::string& verb);
// The agent's `leave` of a membership: one receipt.
int leave_main();
int tool_main(const std::string& verb, const std::vector<std::string>& args);

}  // namespace wf::standin
