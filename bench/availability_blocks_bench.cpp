// What the availability stream's block reader costs per byte when a hub writes one long block
// a byte at a time: a single data line of 1 KB up to 1 MB, fed in 1-byte pieces, then the
// blank line that ends it. The reader resumes its search for the blank line where the last one
// stopped, so the time per byte must stay flat as the block grows: compare the bytes per
// second of the sizes with the 1 KB run (the baseline of the same run), and the fitted
// complexity (it should read O(N)).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "hub/availability_blocks.hpp"

namespace {

std::string one_block(std::size_t bytes) {
  std::string block = "data: ";
  block.append(bytes - block.size() - 2, 'a');
  block += "\n\n";
  return block;
}

void BM_LongBlockInOneBytePieces(benchmark::State& state) {
  const std::string block = one_block(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    wf::hub::AvailabilityBlocks blocks;
    std::size_t seen = 0;
    for (char byte : block) {
      auto complete = blocks.feed(std::string_view(&byte, 1));
      if (complete) seen += complete->size();
    }
    if (seen != 1) state.SkipWithError("the block was not read");
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
  state.SetComplexityN(state.range(0));
}

// Below the reader's limit of unconsumed bytes (1 MiB).
BENCHMARK(BM_LongBlockInOneBytePieces)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
