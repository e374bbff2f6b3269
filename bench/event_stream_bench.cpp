// What reading the hub's event stream costs: a 1 MiB stream of chat-completion events, fed in
// the 16 KiB pieces the HTTP client hands over, cut into events, their data lines joined and
// each frame folded into the ask's state, against a plain scan of the same bytes for blank
// lines (the least any reader must do). The ratio of the two is the figure to watch; the
// parser-only run shows how much of it is the JSON of the frames.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "hub/event_stream.hpp"
#include "hub/pool_ask_state.hpp"

namespace {

constexpr std::size_t stream_bytes = 1 << 20;
constexpr std::size_t piece_size = 16384;

const std::string& stream() {
  static const std::string text = [] {
    std::string out;
    const wf::json::Value frame{
        {"choices", wf::json::Value::array({{{"delta", {{"content", "a few words of answer "}}},
                                              {"finish_reason", nullptr}}})},
        {"id", "chatcmpl-standin"},
        {"object", "chat.completion.chunk"}};
    const std::string event = "data: " + wf::json::compact(frame) + "\n\n";
    while (out.size() + event.size() <= stream_bytes) out += event;
    return out;
  }();
  return text;
}

void BM_BlankLineScan(benchmark::State& state) {
  const std::string& bytes = stream();
  for (auto _ : state) {
    std::size_t events = 0;
    char last = 0;
    for (std::size_t at = 0; at < bytes.size(); at += piece_size) {
      const std::string_view piece = std::string_view(bytes).substr(at, piece_size);
      for (char c : piece) {
        if (c == '\n' && last == '\n') ++events;
        last = c;
      }
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_EventStreamOnly(benchmark::State& state) {
  const std::string& bytes = stream();
  for (auto _ : state) {
    wf::hub::EventStream events;
    std::size_t data_bytes = 0;
    for (std::size_t at = 0; at < bytes.size(); at += piece_size) {
      auto fed = events.feed(std::string_view(bytes).substr(at, piece_size),
                             [&](std::string data) {
                               data_bytes += data.size();
                               return true;
                             });
      benchmark::DoNotOptimize(fed);
    }
    benchmark::DoNotOptimize(data_bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_PoolAskStream(benchmark::State& state) {
  const std::string& bytes = stream();
  for (auto _ : state) {
    wf::hub::EventStream events;
    wf::hub::PoolAskState ask;
    std::size_t frames = 0;
    for (std::size_t at = 0; at < bytes.size(); at += piece_size) {
      auto fed = events.feed(std::string_view(bytes).substr(at, piece_size),
                             [&](std::string data) {
                               auto frame = ask.take(data);
                               if (frame && *frame) ++frames;
                               return true;
                             });
      benchmark::DoNotOptimize(fed);
    }
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_BlankLineScan);
BENCHMARK(BM_EventStreamOnly);
BENCHMARK(BM_PoolAskStream);

}  // namespace
