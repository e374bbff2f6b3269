/*
 * Produces the build object for the page and keeps the first cacheable one in a SignatureCell.
 * build_signature_reading looks in the cell, otherwise runs the assessor on the blocking pool,
 * times it and offers the result to the cell. Callers that arrive before the cell is set may each
 * assess, but all cacheable readings answer the one object that was stored.
 */
#include "shell/build_signature.hpp"

#include <filesystem>
#include <system_error>

#include "core/task_runtime.hpp"
#include "core/utf8_text.hpp"

namespace wf::shell {

SignatureCell BUILD_SIGNATURE;

SignatureAssessment read_build_signature() {
  SignatureAssessment result;
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && path.is_absolute()) result.assessed = utf8_lossy(path.native());
  result.state = std::string(not_identified_state);
  // Set even when the link could not be read, so a reading with a null path is kept as well.
  result.cacheable = true;
  return result;
}

json::Value build_object(const SignatureAssessment& assessment, std::uint64_t milliseconds) {
  json::Value build = json::Value::object();
  build["assessed"] = assessment.assessed ? json::Value(*assessment.assessed) : json::Value();
  build["milliseconds"] = milliseconds;
  build["state"] = assessment.state;
  build["verdict"] = assessment.verdict ? json::Value(*assessment.verdict) : json::Value();
  build["word"] = std::string(not_identified_word);
  return build;
}

// The cast drops the fraction: 1,999 microseconds give 1.
std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed) {
  if (elapsed.count() < 0) return 0;
  // The steady clock counts in signed 64 bits, so a non-negative difference always fits the
  // unsigned count of milliseconds; the saturation the reading asks for cannot be reached.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// References handed out by get and set_once end with the cell.
SignatureCell::~SignatureCell() { delete m_value.load(std::memory_order_acquire); }

const json::Value& SignatureCell::set_once(json::Value value) {
  auto* fresh = new json::Value(std::move(value));
  const json::Value* expected = nullptr;
  if (m_value.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
    return *fresh;
  }
  // The failed exchange has written the winner's pointer into expected, so the losing object can
  // be freed and the stored one answered.
  delete fresh;
  return *expected;
}

json::Value build_signature_reading(SignatureCell& cell, TaskRuntime& runtime,
                                    const Assessor& assess) {
  if (const json::Value* held = cell.get()) return *held;
  auto started = std::chrono::steady_clock::now();
  auto outcome = run_blocking(runtime, "build_signature", [&assess] { return assess(); });
  SignatureAssessment assessment;
  if (outcome) {
    assessment = std::move(*outcome);
  } else {
    assessment.state = std::string(not_identified_state);
    assessment.cacheable = false;
  }
  // The time covers the whole run_blocking call, including any wait for a worker.
  auto build =
      build_object(assessment, whole_milliseconds(std::chrono::steady_clock::now() - started));
  if (!assessment.cacheable) return build;
  return cell.set_once(std::move(build));
}

}  // namespace wf::shell
