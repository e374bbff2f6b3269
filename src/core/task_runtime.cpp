#include "core/task_runtime.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/failure_log.hpp"

namespace wf {

struct ElasticPool::State {
  Options options;
  mutable std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable all_gone;
  std::deque<Job> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
};

ElasticPool::ElasticPool(Options options) : m_state(std::make_shared<State>()) {
  m_state->options = std::move(options);
  if (m_state->options.max_threads == 0) m_state->options.max_threads = 1;
}

ElasticPool::~ElasticPool() {
  std::unique_lock lock(m_state->mutex);
  m_state->stopping = true;
  m_state->work_ready.notify_all();
  m_state->all_gone.wait(lock, [&] { return m_state->threads == 0; });
}

std::optional<RefusedJob> ElasticPool::submit(Job job) {
  State& s = *m_state;
  std::unique_lock lock(s.mutex);
  s.queue.push_back(std::move(job));
  // Every queued job needs a thread of its own that is free to take it; idle threads are
  // woken, and when there are fewer of them than jobs waiting a new thread joins.
  if (s.queue.size() <= s.idle || s.threads >= s.options.max_threads) {
    s.work_ready.notify_one();
    return std::nullopt;
  }
  ++s.threads;
  try {
    if (s.options.start_thread) {
      s.options.start_thread([state = m_state] { worker_loop(state); });
    } else {
      std::thread(worker_loop, m_state).detach();
    }
  } catch (const std::system_error& e) {
    --s.threads;
    const std::string reason = e.what();
    if (s.threads == 0) {
      // No thread exists to run the job, and none can be started: it is handed back rather
      // than left queued for ever.
      RefusedJob refused{std::move(s.queue.back()), reason};
      s.queue.pop_back();
      const std::string where = s.options.thread_name + " pool: a job was refused";
      lock.unlock();
      log_failure(where, "no thread could be started: " + reason);
      return refused;
    }
    // A running thread takes the job once it is free.
    s.work_ready.notify_one();
    const std::string where = s.options.thread_name + " pool: a job waits for a busy thread";
    lock.unlock();
    log_failure(where, "no thread could be started: " + reason);
  }
  return std::nullopt;
}

std::size_t ElasticPool::threads() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->threads;
}

std::size_t ElasticPool::idle_threads() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->idle;
}

void ElasticPool::worker_loop(std::shared_ptr<State> state) {
  State& s = *state;
  if (!s.options.thread_name.empty()) {
    std::string name = s.options.thread_name.substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
  }
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (s.queue.empty()) {
      if (s.stopping) break;
      ++s.idle;
      bool woke = s.work_ready.wait_for(lock, s.options.keep_alive,
                                        [&] { return !s.queue.empty() || s.stopping; });
      --s.idle;
      if (!woke) break;  // idle for the whole keep-alive: retire
      continue;
    }
    Job job = std::move(s.queue.front());
    s.queue.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      log_swallowed("task runtime: a job");
      // Nothing may unwind out of a worker; the job's own objects settle its reply.
    }
    // Destroy what the job owned before taking the lock again: a settled reply may post to
    // the main loop, and nothing of that should run under the pool's lock.
    job = nullptr;
    lock.lock();
  }
  --s.threads;
  if (s.threads == 0) s.all_gone.notify_all();
}

TaskRuntime::TaskRuntime(Options options)
    : m_tasks({"wf-task", options.max_task_threads, options.keep_alive, options.start_thread}),
      m_blocking({"wf-blocking", options.max_blocking_threads, options.keep_alive,
                  options.start_thread}) {}

TaskRuntime& TaskRuntime::shared() {
  // Deliberately never destroyed: tasks may still be running (or blocked for good) when the
  // process exits, and destroying the pools would wait for them.
  static TaskRuntime* runtime = new TaskRuntime();
  return *runtime;
}

namespace detail {

std::string lost_worker_reason(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::future_error&) {
    return "the worker ended without an answer";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "the worker stopped on an unknown failure";
  }
}

}  // namespace detail

}  // namespace wf
