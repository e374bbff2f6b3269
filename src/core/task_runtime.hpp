#pragma once
// The shell's task runtime: where asynchronous command bodies and long-lived activities run,
// and where their blocking parts (daemon requests, child programs, files) wait.
//
// Both halves are elastic pools. A pool starts a thread whenever work is queued and no idle
// thread is left to take it, up to a ceiling, and a thread that has had nothing to do for the
// keep-alive time retires. Command bodies cannot be suspended while they wait (they are plain
// functions, not coroutines), so a body that waits for a 600 s ask holds its thread for that
// long; with a fixed set of workers a handful of such bodies would leave every later call
// queued behind them. Growing on demand means a body that blocks, even forever, only ever costs
// its own threads. The ceilings only guard against a runaway; nothing the application does
// comes near them.
//
// The runtime of the application is created on first use and lives until the process ends.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/failure_log.hpp"
#include "core/result.hpp"

namespace wf {

using Job = std::move_only_function<void()>;

// A job a pool could not take: no thread was alive to run it and none could be started. It is
// handed back unrun so that the caller can answer for it; dropping it settles whatever reply
// it holds.
struct RefusedJob {
  Job job;
  std::string reason;  // the system's words for why no thread could be started
};

// A pool of threads that grows while work waits and shrinks when idle.
class ElasticPool {
 public:
  struct Options {
    std::string thread_name;  // at most 15 bytes are shown by the system
    std::size_t max_threads = 512;
    std::chrono::milliseconds keep_alive{10'000};
    // Starts one worker thread running the function given, or throws std::system_error;
    // empty: a detached std::thread. Tests put a failing one in its place.
    std::function<void(std::function<void()>)> start_thread;
  };

  explicit ElasticPool(Options options);
  // Stops taking work, lets the queued and running jobs finish, and waits for every thread.
  ~ElasticPool();
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // Queues a job. An exception escaping a job is logged and goes no further: whatever the job
  // owned (a reply among it) is destroyed, which settles that reply. A job no thread can take
  // is never dropped silently: the failure is logged and the job handed back.
  std::optional<RefusedJob> submit(Job job);

  // Threads alive now, and those waiting for work; for tests and diagnostics.
  std::size_t threads() const;
  std::size_t idle_threads() const;

 private:
  struct State;
  static void worker_loop(std::shared_ptr<State> state);
  std::shared_ptr<State> m_state;
};

class TaskRuntime {
 public:
  struct Options {
    std::size_t max_task_threads = 1024;
    std::size_t max_blocking_threads = 512;
    std::chrono::milliseconds keep_alive{10'000};
    // How both pools start a thread (see ElasticPool::Options); empty: a detached std::thread.
    std::function<void(std::function<void()>)> start_thread;
  };

  TaskRuntime() : TaskRuntime(Options{}) {}
  explicit TaskRuntime(Options options);
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // The application's runtime: created on first use, never destroyed.
  static TaskRuntime& shared();

  // Starts a task: an asynchronous command body, a long-lived activity or a short thread of
  // work of its own (a watcher, a probe, a stop started from the tray).
  std::optional<RefusedJob> spawn(Job task) { return m_tasks.submit(std::move(task)); }
  // Starts blocking work without waiting for it.
  std::optional<RefusedJob> spawn_blocking(Job job) { return m_blocking.submit(std::move(job)); }

  ElasticPool& tasks() { return m_tasks; }
  ElasticPool& blocking() { return m_blocking; }

 private:
  ElasticPool m_tasks;
  ElasticPool m_blocking;
};

namespace detail {

template <class T>
struct BlockingAnswer {
  using type = Result<T>;
};
template <class T>
struct BlockingAnswer<Result<T>> {
  using type = Result<T>;
};
template <>
struct BlockingAnswer<void> {
  using type = Status;
};
template <>
struct BlockingAnswer<Status> {
  using type = Status;
};

std::string lost_worker_reason(const std::exception_ptr& error);

}  // namespace detail

template <class F>
using BlockingResult =
    typename detail::BlockingAnswer<std::invoke_result_t<std::decay_t<F>&>>::type;

// Runs fn on the runtime's blocking pool and waits for it. A worker lost to an exception that
// escaped fn is answered "<code>_failed: <reason>". fn's own Result passes through unchanged;
// a plain value is wrapped.
template <class F>
BlockingResult<F> run_blocking(TaskRuntime& runtime, std::string_view code, F&& fn) {
  using R = std::invoke_result_t<std::decay_t<F>&>;
  std::promise<R> promise;
  std::future<R> future = promise.get_future();
  runtime.spawn_blocking([fn = std::forward<F>(fn), promise = std::move(promise)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        promise.set_value();
      } else {
        promise.set_value(fn());
      }
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  });
  try {
    if constexpr (std::is_void_v<R>) {
      future.get();
      return {};
    } else {
      return future.get();
    }
  } catch (...) {
    log_swallowed(code);
    std::string text(code);
    text += "_failed: ";
    text += detail::lost_worker_reason(std::current_exception());
    return fail(std::move(text));
  }
}

template <class F>
BlockingResult<F> run_blocking(std::string_view code, F&& fn) {
  return run_blocking(TaskRuntime::shared(), code, std::forward<F>(fn));
}

}  // namespace wf
