// The upload source: the read cursor of one upload through a page lease of its own, and the
// cancel handle the handoff keeps to stop it.

#include "core/failure_log.hpp"
#include "core/task_runtime.hpp"
#include "vistrel/file_preparation.hpp"
#include "vistrel/host_page.hpp"
#include "vistrel/vistrel_file.hpp"

namespace wf::vistrel::file {

struct HandoffUploadSource::Digest {
  Sha256Stream stream;
};

namespace {

Wait lease_wait(const UploadLease& lease) {
  return Wait{lease.started_at + std::chrono::seconds(600), &lease.cancelled};
}

// The lease's window is gone: cancelled when the lease was cancelled.
std::string lost(const UploadLease& lease) {
  return lease.cancelled.load() ? "vistrel_file_cancelled" : "vistrel_file_window_changed";
}

}  // namespace

void UploadLease::release() {
  if (released.exchange(true)) return;
  release_lease(window, request_id);
}

void HandoffUploadCancel::cancel() const {
  if (!m_lease) return;
  m_lease->cancelled = true;
  if (m_lease->released.load()) return;
  // The page is told on a blocking worker, never here: a cancel comes from under the handoff
  // slot's lock and from the main thread (the owner's revoke), and an evaluation in the page may
  // take as long as the page likes. The raised flag alone already ends a read that is waiting.
  auto refused = TaskRuntime::shared().spawn_blocking([lease = m_lease] { lease->release(); });
  if (refused) {
    // The source releases the lease itself when the upload ends, which the flag brings about.
    log_failure("vistrel upload cancel", refused->reason);
  }
}

HandoffUploadSource::HandoffUploadSource(std::shared_ptr<UploadLease> lease, std::uint64_t size,
                                         std::string file_generation_id)
    : m_lease(std::move(lease)), m_size(size), m_digest(std::make_shared<Digest>()),
      m_generation(std::move(file_generation_id)) {}

HandoffUploadSource::HandoffUploadSource(HandoffUploadSource&& other) noexcept
    : m_lease(std::move(other.m_lease)), m_size(other.m_size), m_next(other.m_next),
      m_digest(std::move(other.m_digest)), m_generation(std::move(other.m_generation)),
      m_owns_worker(other.m_owns_worker) {
  other.m_owns_worker = false;
}

HandoffUploadSource::~HandoffUploadSource() {
  if (!m_owns_worker) return;
  if (m_lease) m_lease->release();
  worker_active().store(false, std::memory_order_release);
}

HandoffUploadSource::Step HandoffUploadSource::next_chunk(HandoffUploadSource source) {
  if (source.m_next == source.m_size) return Step{std::move(source), EndOfFile{}};
  UploadLease& lease = *source.m_lease;
  if (lease.cancelled.load()) return Step{std::move(source), std::string("vistrel_file_cancelled")};
  auto bytes = read_chunk(lease.window, lease.request_id, source.m_next, source.m_size,
                          lease_wait(lease));
  if (!bytes) {
    std::string code = std::move(bytes.error());
    if (code == "vistrel_file_window_changed") code = lost(lease);
    return Step{std::move(source), std::move(code)};
  }
  const std::uint64_t at = source.m_next;
  source.m_digest->stream.add(*bytes);
  source.m_next += bytes->size();
  return Step{std::move(source), Chunk{at, std::move(*bytes)}};
}

Result<std::pair<std::string, SourceClock>> HandoffUploadSource::finish(
    HandoffUploadSource source) {
  if (source.m_next != source.m_size) return fail("vistrel_file_invalid_response");
  UploadLease& lease = *source.m_lease;
  const Wait wait{MonoClock::now() + std::chrono::seconds(5), &lease.cancelled,
                  "vistrel_file_capture_timeout"};
  ScriptCommand command{ScriptCommand::Action::clock, lease.request_id, 0, source.m_generation};
  auto answer = ask_host(lease.window, command, wait);
  if (!answer) {
    if (answer.error() == "vistrel_file_window_changed") return fail(lost(lease));
    return fail(std::move(answer.error()));
  }
  auto clock = answer->find("clock");
  if ((*answer)["status"] != "clock" || clock == answer->end() || !clock->is_object()) {
    return fail("vistrel_file_invalid_response");
  }
  json::Value reading = *clock;
  auto generation = reading.find("fileGenerationId");
  if (generation == reading.end() || *generation != source.m_generation) {
    return fail("vistrel_file_invalid_response");
  }
  reading.erase("fileGenerationId");
  auto playback = playback_of(reading);
  if (!playback) return fail("vistrel_file_invalid_response");
  SourceClock fresh{playback->state, playback->timeMs, static_cast<std::uint32_t>(playback->width),
                    static_cast<std::uint32_t>(playback->height), source.m_generation};
  return std::pair{source.m_digest->stream.digest(), std::move(fresh)};
}

Result<std::pair<HandoffUploadSource, HandoffUploadCancel>> upload_source(
    const HandoffPrepared& prepared) {
  bool expected = false;
  if (!worker_active().compare_exchange_strong(expected, true)) return fail("vistrel_file_busy");
  auto window = find_window();
  if (!window) {
    worker_active().store(false, std::memory_order_release);
    return fail("vistrel_file_unavailable");
  }
  auto lease = std::make_shared<UploadLease>();
  lease->window = window;
  lease->request_id = fresh_request_id();
  // From here the source owns WORKER_ACTIVE and lets it go however it ends.
  HandoffUploadSource source(lease, prepared.sizeBytes, prepared.sourceClock.fileGenerationId);
  const Wait wait = lease_wait(*lease);
  Wait begin_wait = wait;
  begin_wait.waiting_is_answer = true;
  auto begun = ask_host(lease->window, {ScriptCommand::Action::begin, lease->request_id}, begin_wait);
  if (!begun) return fail(std::move(begun.error()));
  auto ready = ask_host(lease->window, {ScriptCommand::Action::poll, lease->request_id}, wait);
  if (!ready) return fail(std::move(ready.error()));
  // The page must still offer the very file that was prepared.
  if ((*ready)["status"] != "ready") return fail("vistrel_file_invalid_response");
  if ((*ready)["size"] != prepared.sizeBytes || (*ready)["mime"] != prepared.mime ||
      (*ready)["fileGenerationId"] != prepared.sourceClock.fileGenerationId) {
    return fail("vistrel_file_replaced");
  }
  HandoffUploadCancel cancel(lease);
  return std::pair{std::move(source), std::move(cancel)};
}

}  // namespace wf::vistrel::file
