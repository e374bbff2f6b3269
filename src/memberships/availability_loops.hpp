#pragma once
// The three loop bodies of the availability subscriptions. Each runs until its stop token is
// stopped and emits one "pool-availability" event per cycle through `services`.

#include <chrono>
#include <stop_token>
#include <string>

#include "core/app_services.hpp"
#include "core/task_runtime.hpp"

namespace wf::memberships {

struct LoopContext {
  std::string id;
  AppServices* services = nullptr;
  TaskRuntime* runtime = nullptr;
  std::stop_token stop;
  std::chrono::milliseconds pause{0};
  std::chrono::seconds receive{10};
};

void run_home_availability(const LoopContext& loop);
void run_membership_socket_poll(const LoopContext& loop);
void run_membership_aggregate(const LoopContext& loop);

// Waits the given time, or less when the stop comes first; true when it was stopped.
bool nap(std::stop_token stop, std::chrono::milliseconds pause);

}  // namespace wf::memberships
