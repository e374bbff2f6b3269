/*
 * Gets a file that the host page holds ready by asking for it, waiting until it is described, then
 * reading it through once in chunks to compute its SHA-256. The work runs as a background task
 * that shares the Job with its other users: progress is changed under its lock, and the cancelled
 * flag stops further updates. A job moves from Preparing, with a growing byte count, to Ready or
 * Failed. What the page answers is checked for shape and range before it is used, and a failed
 * preparation gives its lease back.
 */
#include "vistrel/file_preparation.hpp"

#include "core/failure_log.hpp"
#include "core/task_runtime.hpp"
#include "vistrel/host_page.hpp"

namespace wf::vistrel::file {

namespace {

// This is 1,099,511,627,776 bytes; a file of exactly that size is still accepted.
constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 40;

// The longest base64 text of one chunk the page may lend (at most chunk_limit bytes). Longer
// text is refused before it is decoded.
constexpr std::size_t chunk_text_limit = (chunk_limit + 2) / 3 * 4;

// A non-negative integer member, whichever way the value holds it.
std::optional<std::uint64_t> unsigned_member(const json::Value& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // A signed value is taken if it is not negative. A floating-point number is refused even when it
  // is whole, such as 5.0.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

bool generation_shape(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Sets the job's progress unless it was cancelled, failed or claimed meanwhile.
void set_progress(Job& job, Progress next) {
  auto p = job.progress.lock();
  if (!p || job.cancelled.load()) return;
  // Only a job still in Preparing is moved on, so a late update cannot overwrite a state set
  // elsewhere.
  if (!std::holds_alternative<progress::Preparing>(**p)) return;
  **p = std::move(next);
}

Status prepare(Job& job) {
  // One deadline, 600 seconds from the job's start, covers the begin, the poll and all chunk reads
  // together; it does not start again with each chunk.
  const Wait wait{job.started_at + std::chrono::seconds(600), &job.cancelled};
  Wait begin_wait = wait;
  begin_wait.waiting_is_answer = true;
  auto begun = ask_host(job.window, {ScriptCommand::Action::begin, job.request_id}, begin_wait);
  if (!begun) return fail(std::move(begun.error()));
  auto ready = ask_host(job.window, {ScriptCommand::Action::poll, job.request_id}, wait);
  if (!ready) return fail(std::move(ready.error()));
  if ((*ready)["status"] != "ready") return fail("vistrel_file_invalid_response");
  const auto size = unsigned_member(*ready, "size");
  const auto age = unsigned_member(*ready, "ageMs");
  auto mime = ready->find("mime");
  auto generation = ready->find("fileGenerationId");
  auto reading = ready->find("playback");
  if (!size || !age || mime == ready->end() || !mime->is_string() ||
      generation == ready->end() || !generation->is_string() || reading == ready->end()) {
    return fail("vistrel_file_invalid_response");
  }
  // An empty file must be refused here, because the loop below would be skipped and the digest of
  // nothing published as Ready.
  if (*size == 0) return fail("vistrel_file_empty");
  if (*size > max_file_bytes) return fail("vistrel_file_too_large");
  auto playback = playback_of(*reading);
  if (!playback || mime->get_ref<const std::string&>().size() > 128 ||
      !generation_shape(generation->get<std::string>())) {
    return fail("vistrel_file_invalid_response");
  }
  // The age was reported with the ready answer, so the clock is read now, before the possibly long
  // hashing. Ready carries both values.
  const auto captured_at = MonoClock::now();
  set_progress(job, progress::Preparing{*size, 0});
  Sha256Stream digest;
  std::uint64_t offset = 0;
  // read_chunk returns at least one byte and no more than what remains, so the loop advances and
  // ends exactly at the size: 10 bytes may come as 4, 4 and 2.
  while (offset < *size) {
    auto bytes = read_chunk(job.window, job.request_id, offset, *size, wait);
    if (!bytes) return fail(std::move(bytes.error()));
    // The text limit rounds up to whole base64 groups, so decoded data can pass it and still be
    // too long. With a limit of 4 bytes, 8 characters would be allowed, which can hold 6 bytes.
    if (bytes->size() > chunk_limit) return fail("vistrel_file_invalid_response");
    digest.add(*bytes);
    offset += bytes->size();
    set_progress(job, progress::Preparing{*size, offset});
  }
  set_progress(job, progress::Ready{mime->get<std::string>(), digest.digest(),
                                    generation->get<std::string>(), captured_at, *playback,
                                    *size, *age});
  return {};
}

}  // namespace

// Five named members are checked below, so requiring a size of five rules out extras. localFile
// must be true, not merely present.
std::optional<Playback> playback_of(const json::Value& value) {
  if (!value.is_object() || value.size() != 5) return std::nullopt;
  const auto width = unsigned_member(value, "width");
  const auto height = unsigned_member(value, "height");
  const auto time = unsigned_member(value, "timeMs");
  auto state = value.find("state");
  auto local = value.find("localFile");
  if (!width || !height || !time || state == value.end() ||
      !state->is_string() || local == value.end() || *local != true) {
    return std::nullopt;
  }
  auto word = playback_state(state->get<std::string>());
  // Both sides may be 1 to 16,384 inclusive, and the time may reach 86,400,000 ms, which is 24
  // hours.
  if (!word || *width < 1 || *width > 16'384 || *height < 1 || *height > 16'384 ||
      *time > 86'400'000) {
    return std::nullopt;
  }
  return Playback{*width, *height, *time, *word, true};
}

// The offset must not exceed the size, as the remaining length is an unsigned subtraction. The
// page must repeat the offset, so an answer for another position is refused and not hashed in the
// wrong place.
Result<std::string> read_chunk(const std::weak_ptr<HostWindow>& window,
                               const std::string& request_id, std::uint64_t offset,
                               std::uint64_t size, const Wait& wait) {
  ScriptCommand command{ScriptCommand::Action::read, request_id, offset, {}};
  auto answer = ask_host(window, command, wait);
  if (!answer) return fail(std::move(answer.error()));
  const auto at = unsigned_member(*answer, "offset");
  auto data = answer->find("data");
  if ((*answer)["status"] != "chunk" || !at || *at != offset || data == answer->end() ||
      !data->is_string()) {
    return fail("vistrel_file_invalid_response");
  }
  const std::string& text = data->get_ref<const std::string&>();
  if (text.size() > chunk_text_limit) return fail("vistrel_file_invalid_response");
  auto bytes = base64_decode(text);
  // An empty chunk is refused because the reading loop would never advance on it.
  if (!bytes || bytes->empty() || bytes->size() > size - offset) {
    return fail("vistrel_file_invalid_response");
  }
  return std::move(*bytes);
}

void start_preparation(std::shared_ptr<Job> job) {
  // The task captures the shared pointer by value, which keeps the job alive until the preparation
  // ends.
  auto refused = TaskRuntime::shared().spawn([job]() {
    auto prepared = prepare(*job);
    if (prepared) return;
    auto p = job->progress.lock();
    if (!p || job->cancelled.load()) return;
    // The flag and the Failed state are set under one lock, so code taking that lock sees both. It
    // is released before the lease is given back, so that call does not hold up readers of the
    // progress.
    job->cancelled = true;
    **p = progress::Failed{std::move(prepared.error())};
    p->unlock();
    release_lease(job->window, job->request_id);
  });
  // No task will run in this case, so the failure is recorded here; otherwise the job would stay
  // in its starting state. Nothing was asked of the page, so there is no lease to release.
  if (refused) {
    auto p = job->progress.lock();
    if (p) **p = progress::Failed{"vistrel_file_unavailable"};
  }
}

}  // namespace wf::vistrel::file
