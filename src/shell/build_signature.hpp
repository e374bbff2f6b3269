#pragma once
// The build signature reading: how this build identifies itself to the page. On this platform
// no signature check is made: the reading always says the build is not identified, and names
// the executable that was assessed and how long the assessment took. The first cacheable
// reading is kept for the life of the process in BUILD_SIGNATURE; later calls answer a copy of
// it without touching the blocking pool.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/json_text.hpp"

namespace wf {
class TaskRuntime;
}

namespace wf::shell {

inline constexpr std::string_view not_identified_state = "not-identified";
inline constexpr std::string_view not_identified_word = "build not identified";

// What an assessment found, as the blocking worker hands it back.
struct SignatureAssessment {
  std::optional<std::string> assessed;  // the executable's absolute path
  std::optional<std::string> verdict;   // never set on this platform
  std::string state;
  bool cacheable = false;
};

// The assessment itself (blocking): the path of the running executable, with bytes that are
// not UTF-8 replaced; no path when the system cannot tell it.
SignatureAssessment read_build_signature();

// The `build` object: assessed, milliseconds, state, verdict and word, keys in sorted order.
json::Value build_object(const SignatureAssessment& assessment, std::uint64_t milliseconds);

// Whole milliseconds of a monotonic clock difference, saturating; 0 for a negative one.
std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed);

// A set-once cell: empty at start, then the first object stored, for good. Concurrent setters
// race and exactly one wins; readers take a copy without locking.
class SignatureCell {
 public:
  SignatureCell() = default;
  ~SignatureCell();
  SignatureCell(const SignatureCell&) = delete;
  SignatureCell& operator=(const SignatureCell&) = delete;

  const json::Value* get() const { return m_value.load(std::memory_order_acquire); }
  // Stores value unless the cell is set already; answers what the cell holds afterwards.
  const json::Value& set_once(json::Value value);

 private:
  std::atomic<const json::Value*> m_value{nullptr};
};

// The process-wide reading, read and set only by the app_context command.
extern SignatureCell BUILD_SIGNATURE;

using Assessor = std::function<SignatureAssessment()>;

// The reading: a copy of the cell when it is set; otherwise one assessment on the runtime's
// blocking pool, timed on the monotonic clock. A lost worker (the assessment threw) gives an
// uncached reading without a path, so the next call assesses again.
json::Value build_signature_reading(SignatureCell& cell, TaskRuntime& runtime,
                                    const Assessor& assess);

}  // namespace wf::shell
