#pragma once
// The pieces of the program's start that need no window: the lines a starting copy writes
// where no window can show them, and running the context builder on a thread with a stack of
// its own size. The order of the start itself lives in main.cpp.

#include <cstddef>
#include <functional>
#include <string_view>

namespace wf::shell::start_up {

inline constexpr std::string_view already_running_line =
    "Wendlefax is already running for this person; this copy exits";
inline constexpr std::string_view refused_link_prefix = "Wendlefax refused a link: ";
inline constexpr std::string_view no_guard_prefix = "Wendlefax runs without its one-app guard: ";
inline constexpr std::string_view stack_failure_text = "unable to create thread with 8MiB stack";
inline constexpr std::string_view context_panic_text =
    "creating the generated application context panicked during creation";
inline constexpr std::string_view shell_failure_prefix = "the tray shell failed to start: ";

// The exit status of a start that could not build its context or shell.
inline constexpr int failed_start_status = 101;
// The stack the context is built on.
inline constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

// Writes the text and a line feed to standard error in one write, so that lines of several
// threads never interleave.
void print_error_line(std::string_view text);

enum class ThreadRun {
  finished,     // the body ran to its end
  not_started,  // no thread with that stack could be created
  panicked,     // an exception escaped the body
};

// Runs the body on a new thread with a stack of exactly stack_bytes and waits for it.
ThreadRun run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body);

}  // namespace wf::shell::start_up
