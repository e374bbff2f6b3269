// The start's window-free pieces: the context thread's stack and its outcomes, and lines that
// reach standard error whole.

#include <pthread.h>

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shell/startup/start_up.hpp"
#include "support/captured_stderr.hpp"

namespace {

namespace start_up = wf::shell::start_up;

// Reports the stack of whichever thread calls it, so it tells something about the context thread
// only when called from inside the body that runs there.
std::size_t own_stack_size() {
  pthread_attr_t attributes;
  pthread_getattr_np(pthread_self(), &attributes);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

TEST(ContextThread, RunsTheBodyOnAStackOfEightMebibytesAndWaitsForIt) {
  std::size_t seen = 0;
  std::thread::id body_thread;
  EXPECT_EQ(start_up::run_on_thread_with_stack(start_up::context_stack_bytes,
                                               [&] {
                                                 seen = own_stack_size();
                                                 body_thread = std::this_thread::get_id();
                                               }),
            start_up::ThreadRun::finished);
  // An exact match: a thread started with the platform's default size, or with a rounded one,
  // would fail here.
  EXPECT_EQ(seen, 8u * 1024 * 1024);
  EXPECT_NE(body_thread, std::this_thread::get_id());
}

TEST(ContextThread, AnEscapingFailureIsAPanic) {
  EXPECT_EQ(start_up::run_on_thread_with_stack(start_up::context_stack_bytes,
                                               [] { throw std::runtime_error("no context"); }),
            start_up::ThreadRun::panicked);
}

TEST(ContextThread, AStackThatCannotBeHadStartsNothing) {
  bool ran = false;
  // Half of the size_t range is far more than an address space can map, so creating the thread
  // must fail.
  EXPECT_EQ(start_up::run_on_thread_with_stack(std::numeric_limits<std::size_t>::max() / 2,
                                               [&] { ran = true; }),
            start_up::ThreadRun::not_started);
  EXPECT_FALSE(ran);
}

TEST(ErrorLines, EachLineArrivesWholeFromManyThreads) {
  wf::test::CapturedStderr err;
  const std::string line(200, 'x');
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The threads capture `line` by reference, so they have to be joined before it goes out of
    // scope.
    threads.emplace_back([&] {
      for (int j = 0; j < 50; ++j) start_up::print_error_line(line);
    });
  }
  for (auto& t : threads) t.join();
  const std::string text = err.text();
  std::size_t lines = 0;
  // Each step is 201 bytes, 200 of 'x' and the newline. Two lines mixed together would put a
  // newline in the wrong place, and a cut-off tail would compare shorter, so either one stops the
  // test.
  for (std::size_t at = 0; at < text.size(); at += line.size() + 1) {
    ASSERT_EQ(text.substr(at, line.size() + 1), line + "\n");
    ++lines;
  }
  // 8 threads times 50 lines each; a lost line shows here even when the rest are whole.
  EXPECT_EQ(lines, 400u);
}

}  // namespace
