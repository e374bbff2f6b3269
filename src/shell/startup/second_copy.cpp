#include "shell/startup/second_copy.hpp"

#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/failure_log.hpp"
#include "core/task_runtime.hpp"
#include "shell/startup/second_launch.hpp"
#include "shell/startup/start_up.hpp"
#include "shell/startup/second_launch.hpp"
#include "shell/startup/start_up.hpp"

namespace wf::shell::second_copy {

namespace {

// A channel that carries at most one boolean. The sender may outlive the receiver and the
// receiver may give up before anything was sent.
struct OneShot {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<bool> value;
  bool sender_gone = false;
};

// Marks the sender gone however the thread body ends, so the waiter never waits for an answer
// that cannot come.
struct SenderGone {
  std::shared_ptr<OneShot> channel;
  ~SenderGone() {
    std::lock_guard lock(channel->lock);
    channel->sender_gone = true;
    channel->changed.notify_all();
  }
};

// The system keeps at most 15 bytes of a thread's name; longer names are cut, not refused.
void set_os_thread_name(std::string_view name) {
  std::string shown(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shown.c_str());
}

bool ask_over_the_socket(std::string_view request) {
  return second_launch::request_running_copy(request).has_value();
}

}  // namespace

int hand_over(bool at_login, const std::optional<initial_link::Outcome>& link,
              const HandOver& how) {
  using start_up::already_running_line;
  using start_up::print_error_line;

  if (at_login) {
    print_error_line(already_running_line);
    return 0;
  }
  const auto request = initial_link::request_for(link);
  if (!request) {
    std::string line(start_up::refused_link_prefix);
    line += initial_link::refusal_words(link->code);
    print_error_line(line);
    print_error_line(already_running_line);
    return 0;
  }

  auto channel = std::make_shared<OneShot>();
  std::function<bool(std::string_view)> ask = how.ask ? how.ask : ask_over_the_socket;
  const auto deadline = std::chrono::steady_clock::now() + how.wait;
  // The ask runs as blocking work of the task runtime; this copy waits for it only so long.
  auto refused = TaskRuntime::shared().spawn_blocking(
      [channel, ask = std::move(ask), request = std::string(*request)] {
        set_os_thread_name(thread_name);
        SenderGone gone{channel};
        bool answered = false;
        try {
          answered = ask(request);
        } catch (...) {
          log_swallowed("second copy: asking the running copy");
          answered = false;
        }
        std::lock_guard lock(channel->lock);
        channel->value = answered;
        channel->changed.notify_all();
      });
  if (refused) {
    print_error_line(already_running_line);
    return 0;
  }

  std::optional<bool> outcome;
  {
    std::unique_lock lock(channel->lock);
    channel->changed.wait_until(lock, deadline,
                                [&] { return channel->value || channel->sender_gone; });
    outcome = channel->value;
  }
  if (outcome) {
    if (!*outcome) print_error_line(already_running_line);
    return 0;
  }
  print_error_line(already_running_line);
  return 0;
}

}  // namespace wf::shell::second_copy
