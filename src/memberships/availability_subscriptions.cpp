// Starting and stopping the availability loops.

#include "memberships/availability_subscriptions.hpp"

#include <atomic>
#include <condition_variable>
#include <stop_token>
#include <utility>

#include "config/memberships_registry.hpp"
#include "core/failure_log.hpp"
#include "memberships/availability_loops.hpp"
#include "memberships/availability_readings.hpp"

namespace wf::memberships {

// Each loop's closure holds its own reference to this counter, so a loop that has just woken the
// destructor can still release the lock after the subscriptions object is gone.
struct TaskCounter {
  std::mutex lock;
  std::condition_variable changed;
  std::size_t running = 0;
};

struct AvailabilitySubscriptions::Task {
  std::stop_source stop;
  // Set once the loop's body has returned or thrown. The map entry stays behind, and this flag is
  // what lets a later subscribe replace it.
  std::atomic<bool> finished{false};
};

namespace {

json::Value answer(std::string_view id, std::string_view status) {
  return json::Value{{"membershipId", std::string(id)}, {"status", std::string(status)}};
}

}  // namespace

AvailabilitySubscriptions::AvailabilitySubscriptions(TaskRuntime& runtime, Pauses pauses)
    : m_runtime(runtime), m_pauses(pauses), m_counter(std::make_shared<TaskCounter>()) {}

AvailabilitySubscriptions::~AvailabilitySubscriptions() {
  {
    // Clearing the map ends no loop, since each closure keeps its own Task alive. The wait below
    // needs only the counter, so m_lock is given back first.
    std::lock_guard guard(m_lock);
    for (auto& [id, task] : m_tasks) task->stop.request_stop();
    m_tasks.clear();
  }
  std::unique_lock guard(m_counter->lock);
  m_counter->changed.wait(guard, [&] { return m_counter->running == 0; });
}

AvailabilitySubscriptions& AvailabilitySubscriptions::shared() {
  // Never destroyed: loops may still be between cycles when the process ends.
  static auto* subscriptions = new AvailabilitySubscriptions(TaskRuntime::shared());
  return *subscriptions;
}

Result<json::Value> AvailabilitySubscriptions::subscribe(std::string_view id,
                                                         AppServices& services) {
  if (!valid_subscription_id(id)) return fail("the membership id must be a short lowercase word");
  std::lock_guard guard(m_lock);
  const std::string key(id);
  // m_lock is held from this check to the insertion, so two calls for one id cannot both start a
  // loop.
  if (auto it = m_tasks.find(key); it != m_tasks.end() && !it->second->finished.load()) {
    return answer(id, "already-subscribed");
  }

  // The aggregate loop is the fallback: an id the registry does not know, or one whose citizenship
  // is not "guest", keeps it.
  void (*body)(const LoopContext&) = &run_membership_aggregate;
  std::chrono::milliseconds pause = m_pauses.aggregate;
  if (id == "home") {
    body = &run_home_availability;
    pause = m_pauses.home;
  } else if (auto entry = membership(id); entry && entry->citizenship == "guest") {
    body = &run_membership_socket_poll;
    pause = m_pauses.guest;
  }

  auto task = std::make_shared<Task>();
  LoopContext loop{
      key, &services, &m_runtime, task->stop.get_token(), pause, m_pauses.guest_receive};
  {
    // Counted before the spawn, because a loop that ended at once would otherwise lower the
    // unsigned count from 0 and wrap it.
    std::lock_guard count(m_counter->lock);
    ++m_counter->running;
  }
  auto refused = m_runtime.spawn([task, body, loop = std::move(loop), counter = m_counter] {
    // Nothing may escape here: the lines after the catch must run, or the destructor would wait
    // forever for a count of 0.
    try {
      body(loop);
    } catch (...) {
      log_swallowed("availability: a loop");
    }
    task->finished = true;
    std::lock_guard count(counter->lock);
    --counter->running;
    counter->changed.notify_all();
  });
  if (refused) {
    {
      // A refused closure never lowers the count itself, so it is taken back here.
      std::lock_guard count(m_counter->lock);
      --m_counter->running;
    }
    return fail("the availability task could not be started: " + refused->reason);
  }
  // Assignment rather than insertion, so that the entry of a finished loop is replaced.
  m_tasks[key] = std::move(task);
  return json::Value{{"event", std::string(availability_event_name)},
                     {"membershipId", key},
                     {"status", "subscribed"}};
}

json::Value AvailabilitySubscriptions::unsubscribe(std::string_view id) {
  std::lock_guard guard(m_lock);
  auto it = m_tasks.find(std::string(id));
  if (it == m_tasks.end()) return answer(id, "not-subscribed");
  // This only asks the loop to stop and does not wait for it; the closure's reference keeps the
  // Task alive after the erase.
  it->second->stop.request_stop();
  m_tasks.erase(it);
  return answer(id, "unsubscribed");
}

std::size_t AvailabilitySubscriptions::running() const {
  std::lock_guard count(m_counter->lock);
  return m_counter->running;
}

}  // namespace wf::memberships
