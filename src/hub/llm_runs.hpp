#pragma once
// Language-model runs: one question handed to a chosen registered model as a run of the hub's
// job system, then followed by polling. The hub owns the run (queueing, placement, attempts,
// output); this side starts it with the operator credential and reads how far it got.

#include <cstdint>
#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::hub {

inline constexpr std::string_view job_id_text = "the job id is not a uuid";

// POST v1/operator/llm-runs with the run request ("zelph.contracts/1"); answers {body,
// httpStatus} whatever the status.
Result<json::Value> llm_start(std::string_view prompt, std::string_view model_digest,
                              std::uint32_t max_tokens);

// The run's output when there is one ({done: true, ...}); else its streamed text since the
// cursor and its status ({done: false, degraded, ...}). A failed hub request degrades the
// answer and never refuses it; only a bad job id or an output that is not base64 refuse.
Result<json::Value> llm_poll(std::string_view job_id, std::uint64_t after);

// "wendlefax-chat-{ms}-{pid}", the milliseconds rising for every key this process makes.
std::string llm_idempotency_key();

}  // namespace wf::hub
