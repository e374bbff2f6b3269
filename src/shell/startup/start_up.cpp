/*
 * Writes start-up lines straight to standard error and runs a caller's body on a thread with a
 * chosen stack size. The thread's outcome comes back through a ThreadWork in the waiting caller's
 * frame.
 */
#include "shell/startup/start_up.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/failure_log.hpp"

namespace wf::shell::start_up {

namespace {

struct ThreadWork {
  std::function<void()> body;
  bool panicked = false;
};

void* thread_main(void* data) {
  auto* work = static_cast<ThreadWork*>(data);
  // An exception leaving a thread's start function would end the whole process, so it is turned
  // into a flag here.
  try {
    work->body();
  } catch (...) {
    log_swallowed("start-up: the context thread");
    work->panicked = true;
  }
  return nullptr;
}

}  // namespace

void print_error_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  const char* at = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, at, left);
    if (n < 0 && errno == EINTR) continue;
    // Any other error silently drops the rest of the line.
    if (n <= 0) return;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

ThreadRun run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
  ThreadWork work{std::move(body)};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return ThreadRun::not_started;
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, &thread_main, &work) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return ThreadRun::not_started;
  // The thread uses work until it ends, so the join must come before panicked is read and before
  // this frame is left.
  pthread_join(thread, nullptr);
  return work.panicked ? ThreadRun::panicked : ThreadRun::finished;
}

}  // namespace wf::shell::start_up
