#pragma once
// Putting work on the pool from this machine: a WebAssembly module with its input files, each
// input one shard, or the connect-and-test job, one tiny generated file run as the single
// shard of the pool's built-in workload. Only what the hub needs is registered here (the
// module, a workload that runs it, one artifact per input) and a job group is submitted;
// scheduling, running and verifying are the hub's. The requests of one call go strictly one
// after the other, and a call that stops part-way leaves on the hub what it had registered.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::hub {

// Bounds of this path: the module and every input, decoded, and the number of inputs.
inline constexpr std::size_t wasm_file_bytes_max = 675000;
inline constexpr std::size_t wasm_inputs_max = 1024;
inline constexpr std::size_t workload_name_bytes_max = 120;

struct UploadedArtifact {
  std::string digest;
  std::size_t size = 0;
};

// POST v1/operator/artifacts with the bytes; the hub must answer 200 or 201.
Result<UploadedArtifact> upload_artifact(std::string_view bytes);

// One input file: its name (carried, not used) and its bytes in standard base64.
struct WasmInput {
  std::string name;
  std::string data_base64;
};

// The module, the workload, every input as an artifact, then the job group. The answer is
// {body, httpStatus, moduleDigest, workloadExisting, workloadId, workloadName}; the job
// group's status, whatever it is, is data for the page.
Result<json::Value> wasm_submit(std::string_view module_base64, const std::vector<WasmInput>& inputs,
                                const std::optional<std::string>& name);

// One generated artifact as the single shard of the built-in workload. The answer is
// {body, httpStatus, inputDigest, workloadId}.
Result<json::Value> run_test_job();

// The workload name sent: the caller's when it holds something besides white space and fits
// in 120 bytes (sent unchanged, blanks included), else "personal.wasm-" and the first 12 hex
// digits of the module digest.
std::string workload_name(const std::optional<std::string>& wished, std::string_view module_digest);

// "{prefix}-{nanoseconds since the epoch}-{process id}"; a new key at every call.
std::string idempotency_key(std::string_view prefix);

// The connect-and-test artifact's text; every call gives a new one.
std::string test_artifact_text();

}  // namespace wf::hub
