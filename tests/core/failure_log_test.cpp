// Swallowed failures are logged with where and what, and a pool that cannot start a thread
// hands the job back instead of dropping it.

#include "core/failure_log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/task_runtime.hpp"
#include "support/captured_log.hpp"

namespace {

using namespace std::chrono_literals;

TEST(FailureLog, NamesWhereAndWhat) {
  wf::test::CapturedLog log;
  try {
    throw std::runtime_error("the disk is full");
  } catch (...) {
    wf::log_swallowed("saving: the record");
  }
  try {
    throw 42;
  } catch (...) {
    wf::log_swallowed("a callback");
  }
  wf::log_failure("the pool", "no thread");
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "saving: the record: the disk is full",
                                "a callback: a failure that is not a standard exception",
                                "the pool: no thread",
                            }));
}

void refuse_thread(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(FailureLog, APoolWithoutThreadsHandsTheJobBack) {
  wf::test::CapturedLog log;
  wf::ElasticPool pool({"test-pool", 4, 10s, &refuse_thread});
  bool ran = false;
  auto refused = pool.submit([&] { ran = true; });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->reason,
            std::make_error_code(std::errc::resource_unavailable_try_again).message());
  EXPECT_FALSE(ran);
  EXPECT_EQ(pool.threads(), 0u);
  // The caller may still run what it got back, or answer for it.
  refused->job();
  EXPECT_TRUE(ran);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0], "test-pool pool: a job was refused: no thread could be started: " +
                                   refused->reason);
}

TEST(FailureLog, AJobWaitsForABusyThreadWhenNoNewOneStarts) {
  wf::test::CapturedLog log;
  std::atomic<int> started{0};
  // The first thread starts; every later one fails.
  wf::ElasticPool pool({"test-pool", 4, 10s, [&](std::function<void()> body) {
                          if (started.fetch_add(1) > 0) refuse_thread({});
                          std::thread(std::move(body)).detach();
                        }});
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  EXPECT_FALSE(pool.submit([&] {
    while (!release.load()) std::this_thread::sleep_for(1ms);
    ++ran;
  }));
  EXPECT_FALSE(pool.submit([&] { ++ran; }));  // queued behind the busy thread, not dropped
  release = true;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (ran.load() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(ran.load(), 2);
  ASSERT_FALSE(log.messages().empty());
  EXPECT_TRUE(log.messages()[0].starts_with("test-pool pool: a job waits for a busy thread: "))
      << log.messages()[0];
}

}  // namespace
