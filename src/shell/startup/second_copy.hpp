#pragma once
// The path of a copy that found the one-app lock held by another copy: it hands its request
// (show the window, or its start-up link) to the running copy and ends, always with status 0.
//
// A copy started at login never disturbs the running one, and a refused link is never
// forwarded; both only say that the application already runs. Otherwise the request goes over
// the second-launch socket from a thread named "wendlefax-second-launch", and the copy waits
// at most 2 seconds for the outcome: a confirmed hand-over ends silently, anything else prints
// "Wendlefax is already running for this person; this copy exits". A thread that has not
// answered by then is left behind and dies with the process.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "shell/startup/initial_link.hpp"

namespace wf::shell::second_copy {

// The hand-over thread's name; the system shows its first 15 bytes.
inline constexpr std::string_view thread_name = "wendlefax-second-launch";

struct HandOver {
  // Sends the request to the running copy; true when it answered "Y\n". Runs on the
  // hand-over thread. Empty: the second-launch client (request_running_copy).
  std::function<bool(std::string_view request)> ask;
  std::chrono::milliseconds wait{2000};
};

// Runs the second copy's path and answers its exit status (0).
int hand_over(bool at_login, const std::optional<initial_link::Outcome>& link,
              const HandOver& how = {});

}  // namespace wf::shell::second_copy
