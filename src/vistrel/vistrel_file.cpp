/*
 * Runs the one file job held in the slot that current() returns: prepare replaces the job, status
 * reads it, cancel ends it, and a handoff first copies its result and then claims it. A job's
 * progress sits behind a lock of its own, taken after the slot's lock when both are needed. Time
 * limits and a lost window are noticed when a snapshot is taken, so asking for status can itself
 * fail a job. Page leases are released only after these locks are let go, because the page may be
 * slow to answer.
 */
#include "vistrel/vistrel_file.hpp"

#include <limits>
#include <utility>
#include <vector>

#include "core/record.hpp"
#include "vistrel/file_preparation.hpp"
#include "vistrel/file_seam.hpp"
#include "vistrel/host_page.hpp"

namespace wf::vistrel::file {

namespace {

// The answer both when no window is found and when a job's progress lock cannot be had. It is a
// successful result that carries a failed status, unlike the fail() returned when the slot's lock
// cannot be had.
const json::Value unavailable_snapshot{{"code", "vistrel_file_unavailable"}, {"status", "failed"}};
const json::Value idle{{"status", "idle"}};

// A static inside a function is built on first use, so a finder may be installed even while other
// globals are still being initialized.
std::mutex& finder_lock() {
  static std::mutex lock;
  return lock;
}
std::function<std::shared_ptr<HostWindow>()>& finder() {
  static std::function<std::shared_ptr<HostWindow>()> found;
  return found;
}

// The wire shape of a SourceClock. The state stays plain text here so that playback_state can
// check the word after decoding, and the order of the table is the order of the values in the
// array form.
struct ClockRecord {
  std::string state;
  std::uint64_t timeMs = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string fileGenerationId;
  static constexpr auto fields = rec::table<ClockRecord>(
      "SourceClock", rec::field("state", &ClockRecord::state),
      rec::field("timeMs", &ClockRecord::timeMs), rec::field("width", &ClockRecord::width),
      rec::field("height", &ClockRecord::height),
      rec::field("fileGenerationId", &ClockRecord::fileGenerationId));
};

// Lease releases owed to the page, told when this value ends. It is made before the locks
// are taken, so it ends after they are let go: the page may take as long as it likes over a
// release, and nobody else waits for the file job's locks meanwhile. Each release is owed by
// the one caller that changed the job under its lock, so the page is told once.
class OwedReleases {
 public:
  OwedReleases() = default;
  OwedReleases(const OwedReleases&) = delete;
  OwedReleases& operator=(const OwedReleases&) = delete;
  ~OwedReleases() {
    for (const auto& [window, request_id] : m_owed) release_lease(window, request_id);
  }
  // Copies the weak window and the request id, so a pending release neither keeps the window alive
  // nor depends on the job.
  void owe(const Job& job) { m_owed.emplace_back(job.window, job.request_id); }

 private:
  std::vector<std::pair<std::weak_ptr<HostWindow>, std::string>> m_owed;
};

// Fails the job: flag and progress, and its page lease owed. The caller holds the progress
// lock.
void fail_job(Job& job, Progress& progress, std::string code, OwedReleases& owed) {
  job.cancelled = true;
  progress = progress::Failed{std::move(code)};
  owed.owe(job);
}

// Stops at the largest value instead of wrapping. The test subtracts first because a + b could
// itself overflow: with a = max - 5 and b = 10, a is greater than max - 10, so the result is max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return a > max - b ? max : a + b;
}

}  // namespace

std::string_view playback_word(PlaybackState state) {
  switch (state) {
    case PlaybackState::opened: return "opened";
    case PlaybackState::playing: return "playing";
    case PlaybackState::paused: return "paused";
  }
  return "opened";
}

// The inverse of playback_word. The match is exact, so "Playing" is refused, and the error repeats
// the word it was given.
Result<PlaybackState> playback_state(std::string_view word) {
  if (word == "opened") return PlaybackState::opened;
  if (word == "playing") return PlaybackState::playing;
  if (word == "paused") return PlaybackState::paused;
  return fail("unknown variant `" + std::string(word) +
              "`, expected one of `opened`, `playing`, `paused`");
}

bool SourceClock::eq(const SourceClock& other) const {
  return timeMs == other.timeMs && width == other.width && height == other.height &&
         state == other.state && fileGenerationId == other.fileGenerationId;
}

json::Value SourceClock::to_json() const {
  return {{"fileGenerationId", fileGenerationId},
          {"height", height},
          {"state", std::string(playback_word(state))},
          {"timeMs", timeMs},
          {"width", width}};
}

// Decodes in two stages: the record table checks keys and number ranges, then playback_state
// checks the word. Either error is passed on unchanged.
Result<SourceClock> SourceClock::from_json(const json::Value& value) {
  auto read = rec::decode<ClockRecord>(value);
  if (!read) return fail(std::move(read.error()));
  auto state = playback_state(read->state);
  if (!state) return fail(std::move(state.error()));
  return SourceClock{*state, read->timeMs, read->width, read->height,
                     std::move(read->fileGenerationId)};
}

// The finder runs while its mutex is held, so it must not call find_window or set_window_finder
// itself, or it would deadlock. With no finder installed the answer is null.
std::shared_ptr<HostWindow> find_window() {
  std::lock_guard held(finder_lock());
  return finder() ? finder()() : nullptr;
}

// A window can be gone in two ways: its object was destroyed, or it still exists but says it is
// not present. The returned pointer keeps the window alive while the caller uses it.
std::shared_ptr<HostWindow> Job::live_window() const {
  auto held = window.lock();
  return held && held->present() ? held : nullptr;
}

namespace {

// The snapshot of a job, failing it first when its time or its window is gone; a failure's
// lease release is owed rather than told under the progress lock.
json::Value take_snapshot(Job& job, OwedReleases& owed) {
  auto guard = job.progress.lock();
  if (!guard) return unavailable_snapshot;
  Progress& state = **guard;
  if (std::holds_alternative<progress::Preparing>(state)) {
    // No timer runs here; the limit is tested when a snapshot is asked for. At 599 seconds the job
    // is still preparing, at exactly 600 it fails. A ready job has no such limit and fails only
    // with its window.
    if (MonoClock::now() - job.started_at >= std::chrono::seconds(600)) {
      fail_job(job, state, "vistrel_file_timeout", owed);
    } else if (!job.live_window()) {
      fail_job(job, state, "vistrel_file_window_changed", owed);
    }
  } else if (std::holds_alternative<progress::Ready>(state) && !job.live_window()) {
    fail_job(job, state, "vistrel_file_window_changed", owed);
  }
  // The state is read afresh after the checks above, so a job failed a moment ago already answers
  // "failed" in this same call.
  if (const auto* p = std::get_if<progress::Preparing>(&state)) {
    return {{"processedBytes", p->processedBytes},
            {"status", "preparing"},
            {"totalBytes", p->totalBytes ? json::Value(*p->totalBytes) : json::Value()}};
  }
  if (const auto* r = std::get_if<progress::Ready>(&state)) {
    const auto elapsed = MonoClock::now() - r->captured_at;
    // A capture time later than now counts as zero; cast to unsigned, the negative span would
    // become a huge age. With ageMs 1500 and 2000 ms gone by since capture, the snapshot says
    // 3500.
    const std::uint64_t elapsed_ms =
        elapsed.count() < 0
            ? 0
            : static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    return {{"capturedAgeMs", saturating_add(r->ageMs, elapsed_ms)},
            {"mime", r->mime},
            {"playback",
             {{"height", r->playback.height},
              {"localFile", r->playback.localFile},
              {"state", std::string(playback_word(r->playback.state))},
              {"timeMs", r->playback.timeMs},
              {"width", r->playback.width}}},
            {"sha256", r->sha256},
            {"sizeBytes", r->sizeBytes},
            {"status", "ready"}};
  }
  if (const auto* f = std::get_if<progress::Failed>(&state)) {
    return {{"code", f->code}, {"status", "failed"}};
  }
  return {{"status", "cancelled"}};
}

}  // namespace

json::Value Job::snapshot() {
  // Must be declared before the call: take_snapshot drops the progress lock on return, and only
  // then does this value end and tell the page.
  OwedReleases owed;
  return take_snapshot(*this, owed);
}

PoisonLock<std::shared_ptr<Job>>& current() {
  static PoisonLock<std::shared_ptr<Job>> slot;
  return slot;
}

std::atomic<bool>& worker_active() {
  static std::atomic<bool> active{false};
  return active;
}

Result<json::Value> file_status() {
  std::shared_ptr<Job> job;
  {
    auto slot = current().lock();
    if (!slot) return fail("vistrel_file_unavailable");
    // The shared pointer is copied out so that the slot's lock is free before the snapshot, which
    // may wait for the page.
    job = **slot;
  }
  if (!job) return idle;
  return job->snapshot();
}

Result<json::Value> file_prepare() {
  std::shared_ptr<Job> job;
  {
    OwedReleases owed;  // told once the slot's lock is let go
    auto slot = current().lock();
    if (!slot) return fail("vistrel_file_unavailable");
    bool old_holds_its_lease = false;
    if (**slot) {
      // This may turn a job that was out of time into a failed one and owe its release already,
      // which is why only a job still "ready" afterwards is owed a release below.
      json::Value snap = take_snapshot(***slot, owed);
      if (snap["status"] == "preparing") return snap;
      // A failed or cancelled job let its lease go when it ended.
      old_holds_its_lease = snap["status"] == "ready";
    }
    // The window is looked up before the old job is touched, so a prepare that finds no window
    // leaves that job in the slot.
    auto window = find_window();
    if (!window) return unavailable_snapshot;
    // A new job replaces an old one that is ready, failed or cancelled; its lease is let go.
    if (auto old = **slot) {
      old->cancelled = true;
      if (old_holds_its_lease) owed.owe(*old);
    }
    job = std::make_shared<Job>();
    job->window = window;
    job->request_id = fresh_request_id();
    {
      auto p = job->progress.lock();
      **p = progress::Preparing{};
    }
    **slot = job;
  }
  // Started with no lock held and after the job is in the slot, so status and cancel can already
  // reach it.
  start_preparation(job);
  return job->snapshot();
}

Result<json::Value> file_cancel() {
  std::shared_ptr<Job> job;
  {
    auto slot = current().lock();
    if (!slot) return fail("vistrel_file_unavailable");
    job = **slot;
  }
  if (!job) return idle;
  // The flag is atomic and raised before the progress lock is asked for, so it stands even when
  // that lock cannot be had and the call fails. The cancelled job stays in the slot, and later
  // status calls answer "cancelled", not "idle".
  job->cancelled = true;
  {
    auto p = job->progress.lock();
    if (!p) return fail("vistrel_file_unavailable");
    **p = progress::Cancelled{};
  }
  release_lease(job->window, job->request_id);
  return json::Value{{"status", "cancelled"}};
}

Result<HandoffPrepared> prepared_for_handoff() {
  std::shared_ptr<Job> job;
  {
    auto slot = current().lock();
    if (!slot || !**slot) return fail("vistrel_file_unavailable");
    job = **slot;
  }
  // Reads the progress directly instead of through a snapshot, so a missing window is reported as
  // expired here without failing the job.
  auto p = job->progress.lock();
  if (!p) return fail("vistrel_file_unavailable");
  const auto* ready = std::get_if<progress::Ready>(&**p);
  if (ready == nullptr) return fail("vistrel_file_unavailable");
  if (!job->live_window()) return fail("vistrel_file_expired");
  // Playback sizes are 64-bit but the clock's are 32-bit. A width of 4294967295 passes, while
  // 4294967296 is refused because the cast below would turn it into 0.
  if (ready->playback.width > std::numeric_limits<std::uint32_t>::max() ||
      ready->playback.height > std::numeric_limits<std::uint32_t>::max()) {
    return fail("vistrel_file_unavailable");
  }
  SourceClock clock{ready->playback.state, ready->playback.timeMs,
                    static_cast<std::uint32_t>(ready->playback.width),
                    static_cast<std::uint32_t>(ready->playback.height), ready->fileGenerationId};
  return HandoffPrepared{ready->mime, ready->sha256, std::move(clock), ready->sizeBytes, job};
}

Status HandoffPrepared::claim() const {
  auto slot = current().lock();
  if (!slot) return fail("vistrel_file_unavailable");
  // Compares pointers, not contents: a newer job for the same file still counts as a replacement.
  // Copies share the job, so once one copy has claimed it, a second claim finds the slot without
  // it and fails.
  if (!**slot || **slot != job) return fail("vistrel_file_replaced");
  (**slot).reset();
  // Unlocked by hand so that the release below does not hold up other users of the slot. The job
  // outlives the reset because this value still holds it.
  slot->unlock();
  job->cancelled = true;
  release_lease(job->window, job->request_id);
  return {};
}

namespace seam {

void set_window_finder(std::function<std::shared_ptr<HostWindow>()> found) {
  std::lock_guard held(finder_lock());
  finder() = std::move(found);
}

// Builds a job that is ready at once, with its capture time set to now, and puts it in the slot
// without running a preparation. The job is returned even when the slot's lock cannot be had.
std::shared_ptr<Job> install_ready_job(const std::shared_ptr<HostWindow>& window, ReadyFile file) {
  auto job = std::make_shared<Job>();
  job->window = window;
  job->request_id = fresh_request_id();
  {
    auto p = job->progress.lock();
    **p = progress::Ready{std::move(file.mime), std::move(file.sha256),
                          std::move(file.fileGenerationId), MonoClock::now(), file.playback,
                          file.sizeBytes, file.ageMs};
  }
  auto slot = current().lock();
  if (slot) **slot = job;
  return job;
}

}  // namespace seam

}  // namespace wf::vistrel::file
