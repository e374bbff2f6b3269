// A copy that found the lock held: what it sends, what it prints, and that it always ends with
// status 0, whether the running copy answers, refuses or stays silent.

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "shell/startup/second_copy.hpp"
#include "shell/startup/second_copy.hpp"
#include "support/captured_log.hpp"
#include "support/captured_stderr.hpp"

namespace {

using wf::shell::initial_link::Outcome;
using wf::shell::initial_link::Panel;
using wf::shell::initial_link::Refusal;
using wf::shell::second_copy::HandOver;
using wf::shell::second_copy::hand_over;

const std::string already_running =
    "Wendlefax is already running for this person; this copy exits\n";

// Records what the hand-over thread asked, and on which thread.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> requests;
  std::string thread_name;

  HandOver answering(bool answer) {
    return HandOver{[this, answer](std::string_view request) {
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof(name));
      std::lock_guard lock(mutex);
      requests.emplace_back(request);
      thread_name = name;
      return answer;
    }};
  }
};

TEST(SecondCopy, AConfirmedHandOverEndsSilently) {
  struct Case {
    std::optional<Outcome> link;
    const char* request;
  };
  for (const Case& c : {Case{std::nullopt, "S\n"}, Case{Outcome::link(Panel::main), "O\n"},
                        Case{Outcome::link(Panel::notifications), "N\n"}}) {
    Recorder recorder;
    wf::test::CapturedStderr err;
    EXPECT_EQ(hand_over(false, c.link, recorder.answering(true)), 0);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(recorder.requests, std::vector<std::string>{c.request});
    // The system keeps the first 15 bytes of "wendlefax-second-launch".
    EXPECT_EQ(recorder.thread_name, "wendlefax-secon");
  }
}

TEST(SecondCopy, ARefusedHandOverSaysTheAppRuns) {
  Recorder recorder;
  wf::test::CapturedStderr err;
  EXPECT_EQ(hand_over(false, std::nullopt, recorder.answering(false)), 0);
  EXPECT_EQ(err.text(), already_running);
  EXPECT_EQ(recorder.requests.size(), 1u);
}

TEST(SecondCopy, AStartAtLoginNeverContactsTheRunningCopy) {
  for (const auto& link : {std::optional<Outcome>{}, std::optional(Outcome::link(Panel::main)),
                           std::optional(Outcome::refusal(Refusal::query))}) {
    Recorder recorder;
    wf::test::CapturedStderr err;
    EXPECT_EQ(hand_over(true, link, recorder.answering(true)), 0);
    EXPECT_EQ(err.text(), already_running);
    EXPECT_TRUE(recorder.requests.empty());
  }
}

TEST(SecondCopy, ARefusedLinkIsReportedAndNotForwarded) {
  Recorder recorder;
  wf::test::CapturedStderr err;
  EXPECT_EQ(
      hand_over(false, Outcome::refusal(Refusal::more_than_one), recorder.answering(true)), 0);
  EXPECT_EQ(err.text(),
            "Wendlefax refused a link: more than one link was handed to Wendlefax at once\n" +
                already_running);
  EXPECT_TRUE(recorder.requests.empty());
}

TEST(SecondCopy, ASilentRunningCopyIsLeftBehind) {
  // The ask never returns until the test lets it go; the copy stops waiting on its own.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  HandOver how{[gate](std::string_view) {
                 std::unique_lock lock(gate->mutex);
                 gate->opened.wait(lock, [&] { return gate->open; });
                 return true;
               },
               std::chrono::milliseconds(200)};
  wf::test::CapturedStderr err;
  EXPECT_EQ(hand_over(false, std::nullopt, how), 0);
  EXPECT_EQ(err.text(), already_running);
  // A late answer goes nowhere and harms nothing.
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
}

TEST(SecondCopy, AnAskThatFailsHardCountsAsNoAnswer) {
  wf::test::CapturedLog log;
  wf::test::CapturedStderr err;
  HandOver how{[](std::string_view) -> bool { throw std::runtime_error("broken"); }};
  EXPECT_EQ(hand_over(false, std::nullopt, how), 0);
  EXPECT_EQ(err.text(), already_running);
  // The failure is not silent: the program's log names where it was caught and what it was.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"second copy: asking the running copy: broken"});
}

}  // namespace
