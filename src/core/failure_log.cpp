/*
 * Puts exceptions and plain failures into words and writes them as GLib warnings.
 */
#include "core/failure_log.hpp"

#include <glib.h>

namespace wf {

std::string exception_text(const std::exception_ptr& error) {
  if (!error) return "no failure";
  try {
    // Rethrowing is how the stored exception's type becomes visible to the handlers below.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "a failure that is not a standard exception";
  }
}

void log_failure(std::string_view where, std::string_view what) noexcept {
  try {
    // The views need not end in a zero byte, so their lengths are passed along.
    g_log(program_log_domain, G_LOG_LEVEL_WARNING, "%.*s: %.*s", static_cast<int>(where.size()),
          where.data(), static_cast<int>(what.size()), what.data());
  } catch (...) {
    // Logging itself failed (memory ran out); nothing is left that could tell.
  }
}

void log_swallowed(std::string_view where) noexcept {
  try {
    const std::string what = exception_text(std::current_exception());
    log_failure(where, what);
  } catch (...) {
    // Building the text can itself throw; this literal needs no allocation.
    log_failure(where, "a failure that could not be described");
  }
}

}  // namespace wf
