#pragma once
// The pools' availability subscriptions: one long-lived task per subscribed pool, each ending
// every cycle in one "pool-availability" event for the page.
//
//   "home"          the home hub's availability event stream; a new connection 5 s after the
//                   stream fails or ends
//   a guest id      the membership's own daemon, verb "pool-availability"; 5 s between cycles
//   any other id    the public statistics of the membership's hub; 30 s between cycles
//
// A loop stops only when it is unsubscribed (or the process ends). A stop takes effect at
// the loop's next wait: its pause, its daemon request or its hub exchange; nothing is emitted
// after it. The pauses wait on the task's own thread and the daemon request runs on the
// blocking pool only while it is being made, so a subscribed pool never holds a blocking
// worker between cycles.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/app_services.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "core/task_runtime.hpp"

namespace wf::memberships {

class AvailabilitySubscriptions {
 public:
  struct Pauses {
    std::chrono::milliseconds home{5'000};
    std::chrono::milliseconds guest{5'000};
    std::chrono::milliseconds aggregate{30'000};
    // The receive time-out of the guest daemon's request.
    std::chrono::seconds guest_receive{10};
  };

  explicit AvailabilitySubscriptions(TaskRuntime& runtime)
      : AvailabilitySubscriptions(runtime, {}) {}
  AvailabilitySubscriptions(TaskRuntime& runtime, Pauses pauses);
  // Stops every loop and waits until each has ended.
  ~AvailabilitySubscriptions();
  AvailabilitySubscriptions(const AvailabilitySubscriptions&) = delete;
  AvailabilitySubscriptions& operator=(const AvailabilitySubscriptions&) = delete;

  // The application's subscriptions, on the shared runtime; they live as long as the process.
  static AvailabilitySubscriptions& shared();

  // The events of the loop go to `services`, which must outlive the subscription.
  Result<json::Value> subscribe(std::string_view id, AppServices& services);
  json::Value unsubscribe(std::string_view id);

  // Loops still running, unsubscribed ones that have not yet reached their stop included.
  std::size_t running() const;

  struct Task;

 private:
  TaskRuntime& m_runtime;
  Pauses m_pauses;
  mutable std::mutex m_lock;
  std::unordered_map<std::string, std::shared_ptr<Task>> m_tasks;
  // Every task started and not yet ended, so the destructor can wait for them.
  std::shared_ptr<struct TaskCounter> m_counter;
};

}  // namespace wf::memberships
