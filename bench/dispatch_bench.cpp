// The dispatcher's name lookup and hand-over against the plain baseline of a hash map from
// name to entry, over the page's 183 command names. Both sides find the entry for the call's
// name and call its (empty) handler; compare DispatcherDispatch and GateThenDispatch with
// UnorderedMapBaseline from the same run.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "../tests/dispatch/known_commands.hpp"
#include "core/page_call.hpp"
#include "dispatch/dispatcher.hpp"

namespace {

using wf::CommandEntry;
using wf::PageCall;

void empty_handler(PageCall&& call) {
  benchmark::DoNotOptimize(call.name.data());
}

struct NoStarter : wf::dispatch::TaskStarter {
  void start(wf::CommandHandler body, PageCall&& call) override { body(std::move(call)); }
};

// Every known name, as a synchronous command with the empty handler, so that only the lookup
// and the call are measured.
std::vector<CommandEntry> bench_table() {
  std::vector<CommandEntry> table;
  for (const auto& c : wf::test::known_commands) {
    table.push_back({c.name, wf::CommandKind::sync, empty_handler});
  }
  return table;
}

// The calls, in a fixed shuffled order so neither side benefits from one name repeating.
std::vector<PageCall> bench_calls(bool unknown = false) {
  std::vector<PageCall> calls;
  const std::size_t n = wf::test::known_commands.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& c = wf::test::known_commands[(i * 97) % n];
    PageCall call;
    call.name = std::string(c.name);
    if (unknown) call.name.back() = 'Z';
    call.label = "main";
    call.args = wf::json::Value::object();
    calls.push_back(std::move(call));
  }
  return calls;
}

void UnorderedMapBaseline(benchmark::State& state) {
  const auto table = bench_table();
  std::unordered_map<std::string_view, const CommandEntry*> map;
  for (const auto& e : table) map.emplace(e.name, &e);
  auto calls = bench_calls();
  std::size_t i = 0;
  for (auto _ : state) {
    PageCall& call = calls[i];
    auto it = map.find(call.name);
    if (it != map.end()) it->second->handler(std::move(call));
    i = i + 1 == calls.size() ? 0 : i + 1;
  }
}
BENCHMARK(UnorderedMapBaseline);

void DispatcherDispatch(benchmark::State& state) {
  const auto table = bench_table();
  NoStarter starter;
  wf::dispatch::Dispatcher dispatcher(table, starter);
  auto calls = bench_calls();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dispatcher.dispatch(calls[i]));
    i = i + 1 == calls.size() ? 0 : i + 1;
  }
}
BENCHMARK(DispatcherDispatch);

void GateThenDispatch(benchmark::State& state) {
  const auto table = bench_table();
  NoStarter starter;
  wf::dispatch::Dispatcher dispatcher(table, starter);
  auto calls = bench_calls();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(wf::dispatch::gate(dispatcher, calls[i]));
    i = i + 1 == calls.size() ? 0 : i + 1;
  }
}
BENCHMARK(GateThenDispatch);

// Unknown names of the known lengths (the last byte changed): the lookup's worst case.
void UnorderedMapBaselineUnknown(benchmark::State& state) {
  const auto table = bench_table();
  std::unordered_map<std::string_view, const CommandEntry*> map;
  for (const auto& e : table) map.emplace(e.name, &e);
  auto calls = bench_calls(true);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(calls[i].name) != map.end());
    i = i + 1 == calls.size() ? 0 : i + 1;
  }
}
BENCHMARK(UnorderedMapBaselineUnknown);

void DispatcherUnknown(benchmark::State& state) {
  const auto table = bench_table();
  NoStarter starter;
  wf::dispatch::Dispatcher dispatcher(table, starter);
  auto calls = bench_calls(true);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dispatcher.find(calls[i].name));
    i = i + 1 == calls.size() ? 0 : i + 1;
  }
}
BENCHMARK(DispatcherUnknown);

}  // namespace
