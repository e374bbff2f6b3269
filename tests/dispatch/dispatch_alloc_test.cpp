// Nothing is allocated on the way from a call entering the gate to its handler: this program
// replaces the global operator new with a counting one and reads the count at the moment a
// handler (or, for an asynchronous command, the start of its task) is reached.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/page_call.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/known_commands.hpp"

// The replaced operators below pair malloc with free; the compiler cannot see that once it
// inlines them into the library's own new/delete pairs.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  if (void* p = std::malloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return ::operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using wf::CommandKind;
using wf::PageCall;

long reached_at = -1;

void note_arrival(PageCall&&) {
  reached_at = allocations.load();
}

struct NotingStarter : wf::dispatch::TaskStarter {
  void start(wf::CommandHandler, PageCall&&) override { reached_at = allocations.load(); }
};

struct NullSink : wf::ReplySink {
  void deliver(wf::Result<wf::json::Value>) override {}
};

TEST(DispatchAllocations, NoneBetweenTheGateAndAnyHandler) {
  std::vector<wf::CommandEntry> table;
  for (const auto& c : wf::test::known_commands) table.push_back({c.name, c.kind, note_arrival});
  NotingStarter starter;
  wf::dispatch::Dispatcher dispatcher(table, starter);

  // The counter itself must see allocations, or a zero below would prove nothing.
  long before = allocations.load();
  auto* probe = new std::string(64, 'x');
  EXPECT_GT(allocations.load(), before);
  delete probe;

  for (const auto& c : wf::test::known_commands) {
    PageCall call;
    call.name = std::string(c.name);
    call.label = "main";
    call.args = wf::json::Value::object();
    call.reply = wf::Reply(std::make_shared<NullSink>());
    reached_at = -1;
    const long entered = allocations.load();
    const bool handled = wf::dispatch::gate(dispatcher, call);
    ASSERT_TRUE(handled) << c.name;
    ASSERT_NE(reached_at, -1) << c.name;
    EXPECT_EQ(reached_at - entered, 0) << c.name << " allocated before its handler";
  }
}

}  // namespace
