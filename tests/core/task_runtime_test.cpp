// The task runtime: run_blocking's answers, pools that grow while work waits and retire idle
// threads, and replies carried to a GLib main loop.

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/main_loop_reply.hpp"
#include "core/task_runtime.hpp"

namespace {

using namespace std::chrono_literals;
using wf::ElasticPool;
using wf::TaskRuntime;

// Waits for a condition; the limit only keeps a broken runtime from hanging the suite.
template <class F>
bool eventually(F&& condition, std::chrono::milliseconds limit = 30s) {
  // The steady clock is used so that a change of the system time can neither cut the wait short
  // nor stretch it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One last look after the deadline, for a condition that became true during the final sleep.
  return condition();
}

// Jobs that stay running until opened; counts how many run at once.
struct Gate {
  // Guards every counter and the open flag; cv is shared by the waiting jobs and by the test
  // thread, which is why all signals are notify_all.
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int running = 0;
  // The highest value running has reached, kept because running itself falls back to zero once the
  // jobs finish.
  int most = 0;
  int finished = 0;
  void pass() {
    std::unique_lock lock(mutex);
    // Counted before waiting, so wait_running sees jobs that are blocked here. The wait gives up
    // the mutex, which lets further jobs enter and be counted.
    ++running;
    most = std::max(most, running);
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    --running;
    ++finished;
    // Signalled while the mutex is still held: a test waiting for the last job cannot return and
    // destroy the gate until this job is done with cv.
    cv.notify_all();
  }
  void release() {
    std::lock_guard lock(mutex);
    // Never set back, so jobs that start after the release pass straight through instead of
    // waiting.
    open = true;
    cv.notify_all();
  }
  // Returns false when the jobs do not arrive within 30 seconds. The comparison is "at least n",
  // because the count may have moved past n before this thread wakes.
  bool wait_running(int n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 30s, [&] { return running >= n; });
  }
  bool wait_finished(int n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 30s, [&] { return finished >= n; });
  }
};

TEST(RunBlocking, PassesAnswersThroughAndNamesALostWorker) {
  TaskRuntime runtime;
  auto value = wf::run_blocking(runtime, "probe", [] { return 41 + 1; });
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, 42);

  // Work that returns a Result is not wrapped in another one: its error arrives as written,
  // without the "probe" name that a thrown failure would get.
  auto own_error = wf::run_blocking(runtime, "probe",
                                    []() -> wf::Result<int> { return wf::fail("its own words"); });
  ASSERT_FALSE(own_error.has_value());
  EXPECT_EQ(own_error.error(), "its own words");

  auto status = wf::run_blocking(runtime, "probe", []() -> wf::Status { return {}; });
  EXPECT_TRUE(status.has_value());

  std::thread::id ran_on;
  // run_blocking returns only after the work has ended, so ran_on can be read here without a lock.
  // Work that returns nothing still yields a result that tells success from failure.
  auto nothing = wf::run_blocking(runtime, "probe", [&] { ran_on = std::this_thread::get_id(); });
  EXPECT_TRUE(nothing.has_value());
  EXPECT_NE(ran_on, std::this_thread::get_id());

  // An exception becomes an error made of the given name, "_failed: " and the text of what().
  auto lost = wf::run_blocking(runtime, "stop", []() -> int {
    throw std::runtime_error("the disk went away");
  });
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error(), "stop_failed: the disk went away");

  // A thrown int has no what(), so a fixed text takes its place after the same prefix.
  auto odd = wf::run_blocking(runtime, "legal_status", [] { throw 7; });
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(odd.error(), "legal_status_failed: the worker stopped on an unknown failure");

  // The pool survives its lost workers.
  auto after = wf::run_blocking(runtime, "probe", [] { return std::string("still here"); });
  EXPECT_EQ(after.value_or(""), "still here");
}

TEST(ElasticPool, GrowsUntilEveryWaitingJobRuns) {
  // Far more jobs than cores, each waiting for all the others: only a pool that gives every
  // waiting job a thread can let them all run at once.
  const int jobs = static_cast<int>(std::max(64u, 8 * std::thread::hardware_concurrency()));
  // The settings are the name, the largest number of threads and how long a thread may stay idle.
  // The ceiling is meant to play no part here: with 16 hardware threads there are 128 jobs against
  // 1024. The lower bound of 64 also covers hardware_concurrency returning 0.
  ElasticPool pool({"test-pool", 1024, 10s});
  Gate gate;
  for (int i = 0; i < jobs; ++i) pool.submit([&] { gate.pass(); });
  ASSERT_TRUE(gate.wait_running(jobs));
  gate.release();
  ASSERT_TRUE(gate.wait_finished(jobs));
}

TEST(ElasticPool, StopsGrowingAtItsCeilingAndStillRunsEverything) {
  ElasticPool pool({"test-pool", 3, 10s});
  Gate gate;
  for (int i = 0; i < 10; ++i) pool.submit([&] { gate.pass(); });
  // Three jobs now block at the gate and the other seven can only wait in the queue, so the pool
  // has reason to grow and must not.
  ASSERT_TRUE(gate.wait_running(3));
  EXPECT_EQ(pool.threads(), 3u);
  gate.release();
  ASSERT_TRUE(gate.wait_finished(10));
  // Read without the mutex, which is possible because wait_finished has seen all ten jobs finish
  // and none is left to change it.
  EXPECT_EQ(gate.most, 3);
}

TEST(ElasticPool, IdleThreadsRetire) {
  // The short idle time of 50 ms makes retirement observable. While the jobs are held at the gate
  // their threads are busy, so the count of 8 is stable until the release.
  ElasticPool pool({"test-pool", 64, 50ms});
  Gate gate;
  for (int i = 0; i < 8; ++i) pool.submit([&] { gate.pass(); });
  ASSERT_TRUE(gate.wait_running(8));
  EXPECT_EQ(pool.threads(), 8u);
  gate.release();
  ASSERT_TRUE(gate.wait_finished(8));
  // There is no minimum that stays alive; the pool shrinks all the way to zero.
  EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
  // A pool with no threads left starts one for new work.
  std::atomic<bool> ran{false};
  pool.submit([&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(ElasticPool, IdleThreadsAreReusedForSequentialWork) {
  // The idle time is long so that the one thread does not retire between jobs.
  ElasticPool pool({"test-pool", 64, 10s});
  for (int i = 0; i < 200; ++i) {
    std::atomic<bool> done{false};
    pool.submit([&] { done = true; });
    ASSERT_TRUE(eventually([&] { return done.load(); }));
    // Wait until the thread is back among the idle ones before the next job arrives.
    ASSERT_TRUE(eventually([&] { return pool.idle_threads() == pool.threads(); }));
  }
  // After 200 jobs a single thread remains because an idle thread takes new work before another is
  // started. Without the wait for idleness above, a job could arrive while the thread was still
  // finishing and cause a second one.
  EXPECT_EQ(pool.threads(), 1u);
}

TEST(ElasticPool, AJobThatThrowsDoesNotTakeThePoolDown) {
  // With a ceiling of two, an exception that escaped its thread would end the whole process, and
  // the five jobs after it would never be counted.
  ElasticPool pool({"test-pool", 2, 10s});
  pool.submit([] { throw std::runtime_error("lost"); });
  std::atomic<int> ran{0};
  for (int i = 0; i < 5; ++i) pool.submit([&] { ++ran; });
  EXPECT_TRUE(eventually([&] { return ran.load() == 5; }));
}

TEST(ElasticPool, DestructionFinishesQueuedWork) {
  // Declared outside the block so that it outlives the pool, whose destructor is still running
  // jobs that write to it.
  std::atomic<int> ran{0};
  {
    // One thread and 20 jobs of at least 1 ms each mean that the queue is still filled when the
    // block ends. The destructor has to run what is queued, not drop it.
    ElasticPool pool({"test-pool", 1, 10s});
    for (int i = 0; i < 20; ++i) {
      pool.submit([&] {
        std::this_thread::sleep_for(1ms);
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran.load(), 20);
}

// A main loop on a thread of its own, standing in for the application's main thread.
class LoopThread {
 public:
  // The context and the loop exist before the thread starts in the body, since the thread uses
  // both at once.
  LoopThread() : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
    m_thread = std::thread([this] {
      g_main_context_push_thread_default(m_context);
      g_main_loop_run(m_loop);
      g_main_context_pop_thread_default(m_context);
    });
    // Waiting here matters for the destructor as well: a quit that came before g_main_loop_run
    // would be lost, as the run marks the loop as running again, and the join would never return.
    EXPECT_TRUE(eventually([&] { return g_main_loop_is_running(m_loop) != 0; }));
  }
  ~LoopThread() {
    // The quit is posted so that it runs on the loop's own thread. Only after the join may the
    // loop and the context be released, because the thread uses them until it ends.
    wf::post_to_context(m_context, [this] { g_main_loop_quit(m_loop); });
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
  }
  GMainContext* context() const { return m_context; }
  std::thread::id id() const { return m_thread.get_id(); }

 private:
  GMainContext* m_context;
  GMainLoop* m_loop;
  std::thread m_thread;
};

// Collects each answer with the thread it arrived on. The callback keeps a pointer to this object,
// so the object must stay in place and outlive every reply made from it.
struct Delivered {
  std::mutex mutex;
  std::vector<std::pair<std::thread::id, wf::Result<wf::json::Value>>> answers;
  wf::AnswerCallback callback() {
    return [this](wf::Result<wf::json::Answer> answer) {
      std::lock_guard lock(mutex);
      // The answer is turned into a plain Value so that tests can compare it, while an error is
      // carried over with its text.
      wf::Result<wf::json::Value> value =
          answer ? wf::Result<wf::json::Value>(std::move(*answer).value()) : wf::fail(answer.error());
      answers.emplace_back(std::this_thread::get_id(), std::move(value));
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return answers.size();
  }
};

TEST(MainLoopReply, AnswersFromAnyThreadArriveOnTheLoopOnce) {
  LoopThread loop;
  TaskRuntime runtime;
  const int calls = 200;
  // Created at its full size and never resized: the callbacks point into the elements, and their
  // mutexes could not be moved anyway.
  std::vector<Delivered> delivered(calls);
  for (int i = 0; i < calls; ++i) {
    wf::Reply reply = wf::main_loop_reply(loop.context(), delivered[i].callback());
    runtime.spawn([reply = std::move(reply), i]() mutable {
      reply.ok(i);
      reply.ok(-1);  // ignored: the first answer wins
    });
  }
  for (int i = 0; i < calls; ++i) {
    ASSERT_TRUE(eventually([&] { return delivered[i].count() >= 1; })) << i;
  }
  // Give a stray second answer the chance to show up.
  std::atomic<bool> flushed{false};
  wf::post_to_context(loop.context(), [&] { flushed = true; });
  ASSERT_TRUE(eventually([&] { return flushed.load(); }));
  for (int i = 0; i < calls; ++i) {
    ASSERT_EQ(delivered[i].count(), 1u) << i;
    // The replies were given on pool threads, so this shows that the callback itself ran on the
    // loop's thread.
    EXPECT_EQ(delivered[i].answers[0].first, loop.id());
    EXPECT_EQ(*delivered[i].answers[0].second, i);
  }
}

TEST(MainLoopReply, ADroppedReplyIsAnsweredAndNothingRunsInsideDeliver) {
  // No thread runs this context. The test iterates it by hand and so decides exactly when an
  // answer may arrive.
  GMainContext* context = g_main_context_new();
  Delivered delivered;
  {
    wf::Reply reply = wf::main_loop_reply(context, delivered.callback());
    // Even on the thread that iterates the context, the answer waits for the loop.
    g_main_context_push_thread_default(context);
    reply.error("first");
    EXPECT_EQ(delivered.count(), 0u);
    // FALSE means do not block: the loop delivers what is pending and ends when nothing is left.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }
  ASSERT_EQ(delivered.count(), 1u);
  EXPECT_EQ(delivered.answers[0].second.error(), "first");
  {
    // Destroyed without an answer, which queues a fixed error so that the caller is not left
    // waiting.
    wf::Reply dropped = wf::main_loop_reply(context, delivered.callback());
  }
  while (g_main_context_iteration(context, FALSE)) {
  }
  // Two in all: one for each reply. The first reply was also destroyed, but as it had been
  // answered its destruction added nothing.
  ASSERT_EQ(delivered.count(), 2u);
  EXPECT_EQ(delivered.answers[1].second.error(), "the command ended without an answer");
  g_main_context_unref(context);
}

TEST(MainLoopReply, ARecordArrivesInItsDeclaredOrderAndABuiltValueSorted) {
  GMainContext* context = g_main_context_new();
  std::vector<std::string> texts;
  auto keep = [&texts](wf::Result<wf::json::Answer> answer) {
    texts.push_back(answer ? answer->text() : "error: " + answer.error());
  };
  wf::json::Ordered record;
  // "kind" is set before "code", against the alphabet, so that the declared and the sorted order
  // give different texts.
  record["kind"] = "refused";
  record["code"] = "unavailable";
  {
    wf::Reply reply = wf::main_loop_reply(context, keep);
    reply.ok(record);
  }
  {
    wf::Reply reply = wf::main_loop_reply(context, keep);
    reply.answer(wf::Result<wf::json::Ordered>(record));
  }
  {
    wf::Reply reply = wf::main_loop_reply(context, keep);
    // The same content built as a Value has lost its insertion order, so this one text starts with
    // "code".
    reply.ok(wf::json::Value{{"kind", "refused"}, {"code", "unavailable"}});
  }
  {
    wf::Reply reply = wf::main_loop_reply(context, keep);
    // An error inside a Result goes the error way and reaches the callback without becoming a JSON
    // text.
    reply.answer(wf::Result<wf::json::Ordered>(wf::fail("refused")));
  }
  // Nothing has been delivered up to this point; this one drain hands over all four answers in the
  // order they were given, which the expected list relies on.
  while (g_main_context_iteration(context, FALSE)) {
  }
  EXPECT_EQ(texts, (std::vector<std::string>{R"({"kind":"refused","code":"unavailable"})",
                                             R"({"kind":"refused","code":"unavailable"})",
                                             R"({"code":"unavailable","kind":"refused"})",
                                             "error: refused"}));
  g_main_context_unref(context);
}

}  // namespace
