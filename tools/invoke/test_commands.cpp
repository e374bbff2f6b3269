#include "test_commands.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/busy_flags.hpp"
#include "core/page_call.hpp"
#include "core/pool_ceremony.hpp"
#include "core/task_runtime.hpp"

namespace wf::invoke {

namespace {

void sleep_ms(std::uint64_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Guards kept by test_ceremony_hold with a slot until test_ceremony_drop ends them.
std::mutex kept_mutex;
std::map<std::string, PoolCeremony> kept;

// test_sleep_echo {value, ms?}: waits ms on the blocking pool, then answers value.
void sleep_echo(PageCall&& call) {
  auto value = arg<json::Value>(call, "value");
  if (!value) return call.reply.error(value.error());
  auto ms = arg<std::optional<std::uint64_t>>(call, "ms");
  if (!ms) return call.reply.error(ms.error());
  auto slept = run_blocking("test_sleep_echo", [ms = ms->value_or(0)] { sleep_ms(ms); });
  if (!slept) return call.reply.error(slept.error());
  call.reply.ok(std::move(*value));
}

// test_sync_echo {value}: answers value at once on the main thread.
void sync_echo(PageCall&& call) {
  auto value = arg<json::Value>(call, "value");
  if (!value) return call.reply.error(value.error());
  call.reply.ok(std::move(*value));
}

// test_block_forever: its blocking part never returns, so neither does the task.
void block_forever(PageCall&& call) {
  auto never = run_blocking("test_block_forever", [] {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  call.reply.error(never ? "test_block_forever returned" : never.error());
}

// test_blocking_throw: the blocking part is lost to an exception.
void blocking_throw(PageCall&& call) {
  auto lost = run_blocking("test_blocking_throw", []() -> int {
    throw std::runtime_error("the test worker gave up");
  });
  if (!lost) return call.reply.error(lost.error());
  call.reply.ok(*lost);
}

// test_ceremony_hold {slot?, ms?}: takes the pool ceremony guard. With a slot the guard is
// kept until test_ceremony_drop names that slot; otherwise it is held for ms on the blocking
// pool and ends with the task.
void ceremony_hold(PageCall&& call) {
  auto slot = arg<std::optional<std::string>>(call, "slot");
  if (!slot) return call.reply.error(slot.error());
  auto ms = arg<std::optional<std::uint64_t>>(call, "ms");
  if (!ms) return call.reply.error(ms.error());
  auto begun = PoolCeremony::begin();
  if (!begun) return call.reply.error(begun.error());
  std::optional<PoolCeremony> guard(std::move(*begun));
  if (slot->has_value()) {
    std::lock_guard lock(kept_mutex);
    kept.insert_or_assign(**slot, std::move(*guard));
  } else {
    auto held = run_blocking("test_ceremony_hold", [ms = ms->value_or(0)] { sleep_ms(ms); });
    if (!held) return call.reply.error(held.error());
  }
  // The ceremony ends before it is answered, as every ceremony's command does: the page may
  // start the next one as soon as it reads this answer.
  guard.reset();
  call.reply.ok(json::Value{{"proceeded", true}});
}

// test_ceremony_drop {slot}: ends the guard kept in the slot.
void ceremony_drop(PageCall&& call) {
  auto slot = arg<std::string>(call, "slot");
  if (!slot) return call.reply.error(slot.error());
  std::optional<PoolCeremony> ended;
  {
    std::lock_guard lock(kept_mutex);
    auto it = kept.find(*slot);
    if (it != kept.end()) {
      ended.emplace(std::move(it->second));
      kept.erase(it);
    }
  }
  const bool dropped = ended.has_value();
  ended.reset();
  call.reply.ok(json::Value{{"dropped", dropped}});
}

// test_ceremony_flag: whether a ceremony is in flight.
void ceremony_flag(PageCall&& call) {
  call.reply.ok(json::Value{{"inFlight", POOL_CEREMONY_IN_FLIGHT.load()}});
}

constexpr CommandEntry table[] = {
    {"test_sleep_echo", CommandKind::async, sleep_echo},
    {"test_sync_echo", CommandKind::sync, sync_echo},
    {"test_block_forever", CommandKind::async, block_forever},
    {"test_blocking_throw", CommandKind::async, blocking_throw},
    {"test_ceremony_hold", CommandKind::async, ceremony_hold},
    {"test_ceremony_drop", CommandKind::sync, ceremony_drop},
    {"test_ceremony_flag", CommandKind::sync, ceremony_flag},
};

}  // namespace

CommandTable test_commands() {
  return table;
}

}  // namespace wf::invoke
