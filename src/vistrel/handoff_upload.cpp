/*
 * Moves one prepared handoff from its slot to the gateway on a blocking-pool thread. start_upload
 * claims the slot by switching its phase, counts the task and spawns it; the task runs
 * upload_worker and, if that fails, fails the slot and revokes the handoff. The slot in current()
 * is shared with other threads, so its lock is held for short looks and not across page reads or
 * gateway requests. After such a gap the worker checks request id and token id again, and a
 * handoff that was replaced or left its phase ends the upload as stale.
 */
#include "vistrel/handoff_upload.hpp"

#include <atomic>

#include "core/failure_log.hpp"
#include "core/record.hpp"
#include "core/task_runtime.hpp"
#include "vistrel/handoff_finish.hpp"
#include "vistrel/handoff_gateway.hpp"
#include "vistrel/handoff_slot.hpp"

namespace wf::vistrel::handoff {

namespace {

// Raised before a task is handed to the runtime and lowered when it ends or is refused;
// wait_until_no_uploads sleeps on this same atomic, so a change to zero needs a notify.
std::atomic<std::size_t> g_running{0};

struct UploadProgress {
  std::string schemaVersion;
  std::string status;
  std::string requestId;
  std::uint64_t nextOffset = 0;
  std::uint64_t totalBytes = 0;
  static constexpr auto fields = rec::table<UploadProgress>(
      "UploadProgress", rec::field("schemaVersion", &UploadProgress::schemaVersion),
      rec::field("status", &UploadProgress::status),
      rec::field("requestId", &UploadProgress::requestId),
      rec::field("nextOffset", &UploadProgress::nextOffset),
      rec::field("totalBytes", &UploadProgress::totalBytes));
};

// The answer to a chunk PUT. Envelope and progress carry a schemaVersion and a status of their
// own, and upload_worker checks both pairs.
struct UploadEnvelope {
  std::string schemaVersion;
  std::string status;
  UploadProgress progress;
  static constexpr auto fields = rec::table<UploadEnvelope>(
      "UploadEnvelope", rec::field("schemaVersion", &UploadEnvelope::schemaVersion),
      rec::field("status", &UploadEnvelope::status),
      rec::field("progress", &UploadEnvelope::progress));
};

bool any_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A blocking step of the upload source that could not be joined.
template <class T>
Result<T> joined(Result<T> result) {
  // Matched by its beginning, so whatever follows the code is dropped; other errors pass through
  // unchanged.
  if (!result && result.error().starts_with("vistrel_file_step_failed")) {
    return fail("vistrel_file_unavailable");
  }
  return result;
}

// The next read of the upload source, made on the upload's own thread: a thread of the
// blocking pool, where start_upload runs the upload. The upload blocks on every read either
// way; handing each one to a second pool thread and waiting for it would only add two thread
// wake-ups to every chunk. A read that ends with an exception is one that could not be joined.
Result<file::HandoffUploadSource::Step> read_next(file::HandoffUploadSource source) {
  try {
    // The source is moved in and comes back inside the Step, so after a failed read the caller has
    // no source left to go on with.
    return file::HandoffUploadSource::next_chunk(std::move(source));
  } catch (...) {
    log_swallowed("vistrel_file_step");
    return fail("vistrel_file_unavailable");
  }
}

// The client is held by bare pointer, so it must outlive the task; wait_until_no_uploads lets its
// owner wait for that.
void upload(VistrelAppClient* client, std::string request_id, std::string app_token_id) {
  auto done = upload_worker(*client, request_id, app_token_id);
  if (!done) {
    // The slot is failed before the revoke, so the outcome is recorded whatever the gateway does;
    // the result of the revoke is dropped.
    fail_if_current(request_id, std::move(done.error()));
    (void)revoke_remote(*client, request_id, app_token_id);
  }
}

}  // namespace

std::size_t running_uploads() { return g_running.load(); }

void wait_until_no_uploads() {
  for (std::size_t running = g_running.load(); running != 0; running = g_running.load()) {
    // Sleeps until the count differs from the value just read, which need not be zero: with two
    // uploads the first end wakes it at 1, and the loop then waits on 1.
    g_running.wait(running);
  }
}

bool chunk_path_ok(std::string_view path) {
  if (path.size() < handoff_root.size() || !path.starts_with(handoff_root)) return false;
  std::string_view rest = path.substr(handoff_root.size());
  constexpr std::string_view marker = "/chunk?";
  // A first marker at exactly 36 also proves that 36 characters stand before it, so the loop below
  // cannot read past the end; a missing marker gives npos and is refused too.
  if (rest.find(marker) != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    // Dashes stand after 8, 4, 4 and 4 digits, leaving 12 at the end.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? rest[i] != '-' : !any_hex(rest[i])) return false;
  }
  std::string_view query = rest.substr(36 + marker.size());
  constexpr std::string_view key = "offset=";
  // "offset=" with nothing after it is refused here; "offset=-1" falls to the digit loop below.
  if (!query.starts_with(key) || query.size() == key.size()) return false;
  for (char c : query.substr(key.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Result<json::Value> start_upload(VistrelAppClient& client, const std::string& request_id,
                                 TaskRuntime& runtime) {
  if (!uuid_shape(request_id)) return fail("vistrel_handoff_invalid_request");
  std::string app_token_id;
  std::uint64_t size = 0;
  {
    auto slot = current().lock();
    if (!slot) return fail("vistrel_handoff_unavailable");
    // Check and phase switch happen under one lock, so of two calls for the same handoff the
    // second no longer finds Prepared and gets the stale answer.
    if (!**slot || (**slot)->requestId != request_id ||
        !std::holds_alternative<phase::Prepared>((**slot)->phase)) {
      return fail("vistrel_handoff_stale");
    }
    Active& active = ***slot;
    size = active.prepared.sizeBytes;
    // Set before the task is spawned, because the worker and update_progress refuse a slot in any
    // other phase. The empty last member is the cancel, which the worker fills in once the source
    // is open.
    active.phase = phase::Uploading{0, size, std::nullopt};
    app_token_id = active.appTokenId;
  }
  // Counted before the spawn: counted inside the task, a waiter could see zero while an accepted
  // upload had yet to start.
  ++g_running;
  // The upload is blocking work from end to end (page reads, gateway requests), so it runs on
  // the blocking pool, and its reads of the source run on the thread it has there.
  auto refused = runtime.spawn_blocking([client = &client, request_id, app_token_id]() mutable {
    upload(client, std::move(request_id), std::move(app_token_id));
    --g_running;
    g_running.notify_all();
  });
  // A value here means the task was not taken and its lambda will not run, so the count is lowered
  // on this path instead.
  if (refused) {
    --g_running;
    g_running.notify_all();
    // No upload runs, so none is under way: the handoff ends here as a failed upload ends, the
    // slot failed and the handoff revoked at the gateway, and the answer says so.
    constexpr std::string_view code = "vistrel_handoff_unavailable";
    fail_if_current(request_id, std::string(code));
    (void)revoke_remote(client, request_id, app_token_id);
    return native_failed(request_id, std::string(code));
  }
  return native_progress(request_id, 0, size);
}

// Confirmed offsets may stand still or grow up to the total. With 500 of 900 recorded, 500 and 900
// are accepted, while 499 and 901 are an invalid response.
Status update_progress(const std::string& request_id, const std::string& app_token_id,
                       std::uint64_t offset) {
  auto slot = current().lock();
  if (!slot) return fail("vistrel_handoff_unavailable");
  if (!**slot || !(**slot)->is(request_id, app_token_id)) return fail("vistrel_handoff_stale");
  auto* uploading = std::get_if<phase::Uploading>(&(**slot)->phase);
  // A handoff that left the uploading phase is stale, and the worker stops on that before its next
  // chunk.
  if (uploading == nullptr) return fail("vistrel_handoff_stale");
  if (offset < uploading->nextOffset || offset > uploading->totalBytes) {
    return fail("vistrel_handoff_invalid_response");
  }
  uploading->nextOffset = offset;
  return {};
}

Status upload_worker(VistrelAppClient& client, const std::string& request_id,
                     const std::string& app_token_id) {
  // One connection for the whole upload: its status read, every chunk with the hello before
  // it, and the finish.
  GatewayLink link;
  auto op = remote_status(client, request_id, app_token_id, &link);
  if (!op) return fail(std::move(op.error()));
  if (op->status != "uploading") return fail("vistrel_handoff_stale");
  if (!op->nextOffset) return fail("vistrel_handoff_invalid_response");
  const std::uint64_t resume = *op->nextOffset;

  std::optional<file::HandoffPrepared> prepared;
  {
    auto slot = current().lock();
    if (!slot) return fail("vistrel_handoff_unavailable");
    if (!**slot || !(**slot)->is(request_id, app_token_id)) return fail("vistrel_handoff_stale");
    const std::uint64_t size = (**slot)->prepared.sizeBytes;
    // The gateway must name the size the slot holds. A resume equal to the size is allowed: no
    // bytes are left to send, just the finish.
    if (!op->totalBytes || *op->totalBytes != size || resume > size) {
      return fail("vistrel_handoff_invalid_response");
    }
    // Cloned under the lock, so that the reads and requests below can use it with the lock
    // released.
    prepared = (**slot)->prepared.clone();
  }

  auto opened = joined(run_blocking(TaskRuntime::shared(), "vistrel_file_step",
                                    [&prepared] { return file::upload_source(*prepared); }));
  if (!opened) return fail(std::move(opened.error()));
  std::optional<file::HandoffUploadSource> source(std::move(opened->first));
  {
    auto slot = current().lock();
    if (!slot) return fail("vistrel_handoff_unavailable");
    // The lock was free while the source opened, so the handoff may have changed; the cancel must
    // not land in another handoff's slot.
    if (!**slot || !(**slot)->is(request_id, app_token_id)) return fail("vistrel_handoff_stale");
    auto* uploading = std::get_if<phase::Uploading>(&(**slot)->phase);
    if (uploading == nullptr) return fail("vistrel_handoff_stale");
    uploading->cancel = std::move(opened->second);
  }

  // The source is read from its start even on a resume. With resume 100 and chunks of 50, 0 to 50
  // is skipped, 50 to 100 records the offset 100, and 100 to 150 is the first one sent. Chunks of
  // 60 would straddle the resume point (60 to 120) and end the upload as an invalid offset.
  for (;;) {
    auto step = read_next(std::move(*source));
    source.reset();
    if (!step) return fail(std::move(step.error()));
    source.emplace(std::move(step->source));
    if (auto* code = std::get_if<std::string>(&step->outcome)) return fail(std::move(*code));
    if (std::holds_alternative<file::EndOfFile>(step->outcome)) break;
    file::Chunk chunk = std::move(std::get<file::Chunk>(step->outcome));
    // Taken now, because the bytes are moved into the request before the confirmed offset is
    // compared with this end.
    const std::uint64_t end = chunk.offset + chunk.bytes.size();
    if (end < resume) continue;
    if (end == resume) {
      if (auto recorded = update_progress(request_id, app_token_id, resume); !recorded) {
        return recorded;
      }
      continue;
    }
    if (chunk.offset < resume) return fail("vistrel_handoff_offset_invalid");

    const std::string path = std::string(handoff_root) + request_id +
                             "/chunk?offset=" + std::to_string(chunk.offset);
    if (chunk.bytes.empty() || chunk.bytes.size() > file::chunk_limit || !chunk_path_ok(path)) {
      return fail("vistrel_handoff_chunk_invalid");
    }
    auto sent = client.authorized_handoff_request(app_token_id, "PUT", path, std::nullopt,
                                                  std::move(chunk.bytes), &link);
    if (!sent) return fail(std::move(sent.error()));
    auto envelope = rec::decode<UploadEnvelope>(sent->second);
    // The confirmed offset must be exactly this chunk's end, so a partly taken chunk counts as an
    // invalid response and not as progress.
    if (!envelope || envelope->schemaVersion != gateway_schema || envelope->status != "ok" ||
        envelope->progress.schemaVersion != "zelph.vistrel-handoff-upload/1" ||
        envelope->progress.status != "uploading" || envelope->progress.requestId != request_id ||
        envelope->progress.nextOffset != end ||
        envelope->progress.totalBytes != prepared->sizeBytes) {
      return fail("vistrel_handoff_invalid_response");
    }
    // Checked with the token id that came back with the answer, not the one the upload began with;
    // if they differ from the slot's, the upload is stale.
    if (auto recorded = update_progress(request_id, sent->first, envelope->progress.nextOffset);
        !recorded) {
      return recorded;
    }
  }
  // Reached through the end of the source alone; each other way out of the loop has returned. The
  // source was put back after the last read so that it can be handed on here.
  return finish_step(client, std::move(*source), *prepared, request_id, app_token_id, &link);
}

}  // namespace wf::vistrel::handoff
