#pragma once
// Two hub reads that build their own exchange instead of going through authenticated_get:
// the hub's readiness (no credential, so every machine with a hub target can ask it) and the
// bandwidth probe (a body of a requested size from the operator interface, timed from before
// connecting to the last byte).

#include <chrono>
#include <cstdint>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::hub {

inline constexpr std::uint32_t probe_max_bytes = 67108864;

// {askedUrl, body, caSha256, httpStatus, hubUrl, poolId}; any HTTP status is data.
Result<json::Value> hub_health();

// With status 200 {advisory, bytes, bytesPerSecond, elapsedMilliseconds, httpStatus, hubUrl,
// lanOnly, schedulingAuthority, transport}; with any other status {bytes, httpStatus, hubUrl}.
Result<json::Value> hub_bandwidth_probe(std::uint32_t bytes);

// The size asked of the hub: `bytes` clamped to 1 through 64 MiB.
std::uint32_t probe_size(std::uint32_t bytes);

// received × 10^9 ÷ elapsed nanoseconds (at least one), rounded down, capped at the largest
// unsigned 64-bit number.
std::uint64_t bytes_per_second(std::uint64_t received, std::chrono::nanoseconds elapsed);

}  // namespace wf::hub
