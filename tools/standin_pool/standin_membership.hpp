#pragma once
// A membership's daemon in the stand-in pool: the activation tool of a guest membership brings
// one up on the membership's socket (from the memberships registry), as the real tool starts
// the membership's agent. It is the stand-in daemon of a friend's pool: its own node, a policy
// whose Use starts off, and chat jobs that say which pool answered, so that a question asked
// through the membership can be told from one asked at home.
//
// The daemon runs in a detached child of the tool, with no standard streams, and ends when it
// is told "shutdown" (the leave and the deactivation tool tell it) or when this machine's own
// daemon's socket (ZELPH_HOME_MEMBERSHIP_SOCKET_PATH at activation) is gone, so that it never
// outlives the stand-in pool that scripts/try or a test started.
//
//   start_membership_daemon("guest-5d0c7a3e")  // 0 once the daemon answers, else 1 with words
//   stop_membership_daemon("guest-5d0c7a3e")   // sends "shutdown" when one answers

#include <string>

namespace wf::standin {

// The voice of a friend's pool in its chat answers.
inline constexpr const char* friends_pool_voice = "A friend's stand-in pool";

int start_membership_daemon(const std::string& id);
void stop_membership_daemon(const std::string& id);

}  // namespace wf::standin
