#pragma once
// Pool snapshots for the Vistrel window: the page begins a source epoch once per load and
// then hands in its pools strip's rows once a second, tagged with it. Every snapshot is
// checked in full; since this build opens no Vistrel window, a valid one is dropped and the
// answer is false.

#include <atomic>
#include <cstdint>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::vistrel {

inline constexpr std::uint64_t max_safe_integer = (std::uint64_t{1} << 53) - 1;

// The process-wide source epoch: 0 at start, raised by every begin, never lowered.
std::atomic<std::uint64_t>& pool_source_epoch();

// Raises the epoch and answers it, or "vistrel_pools_source_exhausted" beyond 2^53 - 1.
Result<std::uint64_t> pools_begin();

// Checks one snapshot: "vistrel_pools_invalid" for any broken rule, then
// "vistrel_pools_source_changed" when its epoch is not the current one; else false.
Result<bool> pools_publish(const json::Value& snapshot);

}  // namespace wf::vistrel
