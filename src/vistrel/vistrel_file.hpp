#pragma once
// The file job: the local file the Vistrel viewer shows, prepared on the native side so that a
// handoff can send it to another of the owner's devices. The native side never opens the file
// itself; it evaluates short fixed scripts in the Vistrel window's host page, which lends the
// file's bytes one chunk at a time, and keeps what the page reported and what it computed from
// the bytes (size, SHA-256, MIME type, the playback reading at capture, the generation id).
//
// One file job at a time (CURRENT); at most one upload reads from the page at a time
// (WORKER_ACTIVE). This build never opens the Vistrel window, so every step that needs it takes
// its no-window path: prepare answers a failed snapshot, status and cancel answer "idle", and
// no file is ever handed to a handoff. The suites reach the later steps through file_seam.hpp.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "core/poison_lock.hpp"

namespace wf::vistrel::file {

using MonoClock = std::chrono::steady_clock;

inline constexpr std::string_view host_schema = "zelph.vistrel-file-host/1";
inline constexpr std::uint64_t chunk_limit = 65'536;

enum class PlaybackState { opened, playing, paused };
std::string_view playback_word(PlaybackState state);
Result<PlaybackState> playback_state(std::string_view word);

// The playback clock a handoff sends with prepare and finish and compares with the gateway's.
struct SourceClock {
  PlaybackState state = PlaybackState::opened;
  std::uint64_t timeMs = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string fileGenerationId;

  bool eq(const SourceClock& other) const;
  // Keys sorted, as every value the native side builds.
  json::Value to_json() const;
  // Exactly the five keys, or an array of the five values in declared order.
  static Result<SourceClock> from_json(const json::Value& value);
};

// The Vistrel window as the file job needs it: its host page evaluates an expression and gives
// back the JSON value it produced. Nothing when the window is gone or the evaluation failed.
class HostWindow {
 public:
  virtual ~HostWindow() = default;
  virtual std::optional<json::Value> evaluate(const std::string& script) = 0;
  virtual bool present() const = 0;
};

// Finds the Vistrel window; in this build there is never one.
std::shared_ptr<HostWindow> find_window();

// The expression that calls the host page's transfer function with one command.
struct ScriptCommand {
  enum class Action { begin, poll, read, release, clock } action;
  std::string requestId;
  std::uint64_t offset = 0;          // read
  std::string fileGenerationId;      // clock
};
std::string script(const ScriptCommand& command);

struct Playback {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t timeMs = 0;
  PlaybackState state = PlaybackState::opened;
  bool localFile = true;
};

namespace progress {
struct Preparing {
  std::optional<std::uint64_t> totalBytes;
  std::uint64_t processedBytes = 0;
};
struct Ready {
  std::string mime;
  std::string sha256;
  std::string fileGenerationId;
  MonoClock::time_point captured_at;
  Playback playback;
  std::uint64_t sizeBytes = 0;
  std::uint64_t ageMs = 0;
};
struct Failed {
  std::string code;
};
struct Cancelled {};
}  // namespace progress
using Progress =
    std::variant<progress::Preparing, progress::Ready, progress::Failed, progress::Cancelled>;

struct Job {
  std::weak_ptr<HostWindow> window;
  std::string request_id;
  MonoClock::time_point started_at = MonoClock::now();
  PoisonLock<Progress> progress;
  std::atomic<bool> cancelled{false};

  // The job's window while it is still there.
  std::shared_ptr<HostWindow> live_window() const;
  // The snapshot the file commands answer; may first fail the job.
  json::Value snapshot();
};

// The one file job, and whether an upload source exists.
PoisonLock<std::shared_ptr<Job>>& current();
std::atomic<bool>& worker_active();

// The prepared file as a handoff sees it; copies share the job.
struct HandoffPrepared {
  std::string mime;
  std::string sha256;
  SourceClock sourceClock;
  std::uint64_t sizeBytes = 0;
  std::shared_ptr<Job> job;

  HandoffPrepared clone() const { return *this; }
  // Takes the job out of CURRENT when it is still this very job.
  Status claim() const;
};

Result<HandoffPrepared> prepared_for_handoff();

// The page lease one upload reads through, shared by the source and its cancel handle.
struct UploadLease {
  std::weak_ptr<HostWindow> window;
  std::string request_id;
  MonoClock::time_point started_at = MonoClock::now();
  std::atomic<bool> cancelled{false};
  std::atomic<bool> released{false};
  void release();
};

class HandoffUploadCancel {
 public:
  explicit HandoffUploadCancel(std::shared_ptr<UploadLease> lease) : m_lease(std::move(lease)) {}
  // Raises the lease's cancelled flag and has the lease released in the host page on a
  // blocking worker; does not block, so it may be called under a lock or on the main thread.
  void cancel() const;

 private:
  std::shared_ptr<UploadLease> m_lease;
};

struct Chunk {
  std::uint64_t offset = 0;
  std::string bytes;
};
struct EndOfFile {};

class HandoffUploadSource {
 public:
  HandoffUploadSource(std::shared_ptr<UploadLease> lease, std::uint64_t size,
                      std::string file_generation_id);
  HandoffUploadSource(HandoffUploadSource&& other) noexcept;
  HandoffUploadSource& operator=(HandoffUploadSource&&) = delete;
  HandoffUploadSource(const HandoffUploadSource&) = delete;
  // Releases the page lease and WORKER_ACTIVE.
  ~HandoffUploadSource();

  struct Step;
  // Blocking; the source comes back with the step's outcome.
  static Step next_chunk(HandoffUploadSource source);
  // Blocking; consumes the source. The digest of every byte read and a fresh clock.
  static Result<std::pair<std::string, SourceClock>> finish(HandoffUploadSource source);

  std::uint64_t next_offset() const { return m_next; }

 private:
  struct Digest;
  std::shared_ptr<UploadLease> m_lease;
  std::uint64_t m_size = 0;
  std::uint64_t m_next = 0;
  std::shared_ptr<Digest> m_digest;
  std::string m_generation;
  bool m_owns_worker = true;
};

struct HandoffUploadSource::Step {
  HandoffUploadSource source;
  std::variant<Chunk, EndOfFile, std::string> outcome;  // a string is a code word
};

// Blocking: opens a lease on the window that holds the prepared file.
Result<std::pair<HandoffUploadSource, HandoffUploadCancel>> upload_source(
    const HandoffPrepared& prepared);

// The three commands' bodies.
Result<json::Value> file_prepare();
Result<json::Value> file_status();
Result<json::Value> file_cancel();

}  // namespace wf::vistrel::file
