#pragma once
// The stand-in pool's six-digit pairing: the agent executable's `nearby-host` on the machine
// that holds the hub, and the digits side of `join-nearby` on the machine that joins. The two
// meet in a rendezvous directory both can reach (WENDLEFAX_STANDIN_NEARBY_DIR, else a private
// folder of this user under the temporary directory): the host writes the six digits it shows
// there, and each join-nearby try is judged against them under a file lock.
//
// nearby-host reads the join code (one line) from standard input and keeps reading until the
// input ends, which asks it to stop. On standard output it writes one JSON object per line:
//   {"digits":"123456","expiresAt":"…Z","failureBudget":5,"status":"hosting"}
//   {"failedAttempts":1,"status":"attempt-failed"}          a wrong try
//   {"status":"delivered"}                                  the right digits joined
//   {"status":"burned"}                                     the budget of wrong tries is spent
//   {"status":"expired"}                                    the digits ran out (five minutes)
//   {"status":"stopped"}                                    its input ended
// and ends after any of the last four. The join code itself is never printed or stored.
//
// With WENDLEFAX_STANDIN_NEARBY_VISITOR=1 (scripts/try sets it) a made-up device on the network
// plays the joining side, so that one machine shows the whole pairing: a few seconds after the
// digits show it types wrong ones, a few seconds later the right ones, and once they are
// delivered it joins: its node id is written to the rendezvous, and the stand-in hub's roster
// lists it as an admitted node of its pool from then on.

#include <string>
#include <vector>

namespace wf::standin {

inline constexpr int nearby_failure_budget = 5;
inline constexpr int nearby_lifetime_seconds = 300;

inline constexpr int nearby_visitor_wrong_after_seconds = 4;
inline constexpr int nearby_visitor_right_after_seconds = 8;

int nearby_host_main();

// The node ids of the made-up devices that joined through the digits, oldest first.
std::vector<std::string> nearby_visitors();

// One try of join-nearby with these digits: empty when they matched the host's (which then
// reports the delivery), else the refusal's words.
std::string nearby_try(const std::string& digits);

}  // namespace wf::standin
