#pragma once
// The chunked upload: the command switches the prepared handoff to its uploading phase and
// starts the upload task, which asks the gateway where the upload stands, opens the upload
// source, sends the file chunk by chunk (PUT on its chunk path), records every offset the
// gateway confirms, and finishes the handoff at the end of the source. A failure marks the slot
// failed with its code and revokes the handoff at the gateway.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "core/task_runtime.hpp"
#include "vistrel/app_client.hpp"

namespace wf::vistrel::handoff {

// The command's work after the client was made: the native progress view, or a code word.
// When the runtime cannot take the upload task, nothing is under way: the handoff is failed and
// revoked as a failed upload is, and the answer is the failed view.
Result<json::Value> start_upload(VistrelAppClient& client, const std::string& request_id,
                                 TaskRuntime& runtime = TaskRuntime::shared());

Status upload_worker(VistrelAppClient& client, const std::string& request_id,
                     const std::string& app_token_id);
Status update_progress(const std::string& request_id, const std::string& app_token_id,
                       std::uint64_t offset);

// "/v1/app/vistrel/handoff/{id}/chunk?offset={n}" checked as the worker checks it.
bool chunk_path_ok(std::string_view path);

// Upload tasks that have started and not yet ended.
std::size_t running_uploads();
// Blocks until no upload task is running; woken by the last one that ends.
void wait_until_no_uploads();

}  // namespace wf::vistrel::handoff
