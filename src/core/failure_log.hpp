#pragma once
// The one way a caught exception that goes no further is recorded: a warning in the program's
// GLib log domain naming where it was caught and what it was. Places where nothing may escape
// (GLib callbacks, thread bodies, destructors) catch everything; this keeps those failures
// visible instead of silent.

#include <exception>
#include <string>
#include <string_view>

namespace wf {

// The GLib log domain of every message of this program.
inline constexpr const char* program_log_domain = "wendlefax";

// What an exception was: its what() text, or words for one that is not a std::exception.
std::string exception_text(const std::exception_ptr& error);

// Logs the exception being handled (call it inside a catch block) as a warning: "<where>:
// <what>". Never throws.
void log_swallowed(std::string_view where) noexcept;

// Logs a failure that has no exception behind it, with the same form.
void log_failure(std::string_view where, std::string_view what) noexcept;

}  // namespace wf
