// The availability loops: the home hub's stream, the guest daemon's poll and the other hubs'
// statistics.

#include "memberships/availability_loops.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "agent/control_client.hpp"
#include "config/app_config.hpp"
#include "config/memberships_registry.hpp"
#include "core/failure_log.hpp"
#include "core/time_text.hpp"
#include "hub/availability_stream.hpp"
#include "memberships/availability_readings.hpp"

namespace wf::memberships {

namespace {

constexpr std::string_view no_such_membership = "no such membership";

void emit(const LoopContext& loop, const AvailabilityReading& reading) {
  // A stop that came while the cycle was under way silences it: nothing after unsubscribe.
  if (loop.stop.stop_requested()) return;
  loop.services->emit_to_main(availability_event_name,
                              availability_payload(loop.id, reading, chrono_now()));
}

// Runs fn on the blocking pool and waits for it or for the stop. Gives nothing when stopped
// (the worker finishes on its own and its result is dropped) and an error when the work was
// lost.
template <class F>
std::optional<Result<json::Value>> await_blocking(const LoopContext& loop, F fn) {
  // The worker and the waiter share this state through a shared_ptr, because after a stop the
  // waiter returns while the worker may still have to write its result. The _any form of the
  // condition variable is the one whose wait accepts a stop token.
  struct Shared {
    std::mutex lock;
    std::condition_variable_any changed;
    std::optional<Result<json::Value>> result;
  };
  auto shared = std::make_shared<Shared>();
  auto refused = loop.runtime->spawn_blocking([shared, fn = std::move(fn)]() mutable {
    // The outcome starts as an error so that a throwing fn still leaves a result behind; without
    // one the waiter would sleep until the stop.
    Result<json::Value> outcome = fail("the availability poll ended");
    try {
      outcome = fn();
    } catch (...) {
      log_swallowed("availability: the daemon poll");
    }
    // Storing the result under the lock keeps the notification from falling between the waiter's
    // check and its sleep, where it would be lost.
    std::lock_guard guard(shared->lock);
    shared->result = std::move(outcome);
    shared->changed.notify_all();
  });
  // Work that was not taken on will never set a result, so this returns at once instead of waiting
  // for it.
  if (refused) return Result<json::Value>(fail("the availability poll ended"));
  std::unique_lock guard(shared->lock);
  shared->changed.wait(guard, loop.stop, [&] { return shared->result.has_value(); });
  // The wait ends without a result only when the stop was requested. A result that arrives
  // together with the stop is still returned, and emit then drops it.
  if (!shared->result) return std::nullopt;
  return std::move(*shared->result);
}

}  // namespace

bool nap(std::stop_token stop, std::chrono::milliseconds pause) {
  std::mutex lock;
  std::condition_variable_any never;
  std::unique_lock guard(lock);
  // Nobody notifies this condition variable; it serves as a sleep that the stop token can cut
  // short. The predicate stays false so that a spurious wake-up does not end the pause early.
  never.wait_for(guard, stop, pause, [] { return false; });
  return stop.stop_requested();
}

void run_home_availability(const LoopContext& loop) {
  while (!loop.stop.stop_requested()) {
    // This call holds the loop for as long as the stream lasts, emitting each event as a reading.
    // Its returned text says why the stream ended; that goes out as a failed reading, and after
    // the pause the loop opens the stream again.
    std::string ended = hub::availability_stream(
        [&](json::Value event) {
          emit(loop, AvailabilityReading{std::move(event), std::nullopt});
        },
        loop.stop);
    emit(loop, AvailabilityReading::failed(std::move(ended)));
    if (nap(loop.stop, loop.pause)) return;
  }
}

void run_membership_socket_poll(const LoopContext& loop) {
  while (!loop.stop.stop_requested()) {
    // The entry is looked up anew in every cycle, so an unknown membership costs one failed
    // reading and the loop goes on to try again after the pause.
    if (auto entry = membership(loop.id)) {
      const std::string socket = entry->socketPath;
      const auto receive = agent::Timeout::secs(static_cast<std::uint64_t>(loop.receive.count()));
      // Socket and receive are captured by value because the worker can outlive this function when
      // the stop comes first.
      auto answer = await_blocking(loop, [socket, receive] {
        return agent::control_request_at(socket, agent::control_request("pool-availability"),
                                         receive);
      });
      // Two layers are unpacked here: an empty optional means stopped and ends the loop, while an
      // error inside it is a failed cycle that is reported and followed by another.
      if (!answer) return;
      if (!*answer) {
        emit(loop, AvailabilityReading::failed(std::move(answer->error())));
      } else {
        emit(loop, guest_reading(**answer));
      }
    } else {
      emit(loop, AvailabilityReading::failed(std::string(no_such_membership)));
    }
    if (nap(loop.stop, loop.pause)) return;
  }
}

void run_membership_aggregate(const LoopContext& loop) {
  while (!loop.stop.stop_requested()) {
    if (auto entry = membership(loop.id)) {
      // An entry without a CA path of its own falls back to the application's join CA file.
      const std::filesystem::path ca =
          entry->caPath ? std::filesystem::path(*entry->caPath)
                        : std::filesystem::path(app_config::join_ca_output_path());
      // Called directly on the loop's own thread with the stop token handed in, unlike the socket
      // poll, which goes through await_blocking.
      auto stats = hub::membership_pool_stats(entry->hubUrl, ca, loop.stop);
      if (!stats) {
        emit(loop, AvailabilityReading::failed(std::move(stats.error())));
      } else {
        emit(loop, aggregate_reading(*stats));
      }
    } else {
      emit(loop, AvailabilityReading::failed(std::string(no_such_membership)));
    }
    if (nap(loop.stop, loop.pause)) return;
  }
}

}  // namespace wf::memberships
