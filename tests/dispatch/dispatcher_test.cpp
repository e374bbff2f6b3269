// The gate and the dispatcher over a table of the page's 183 command names: exact matching by
// length and bytes, the refusal texts, which thread runs a handler, and one answer per call
// on every path.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/known_commands.hpp"

namespace {

using wf::CommandEntry;
using wf::CommandKind;
using wf::PageCall;
using wf::dispatch::Dispatcher;

// Counts what reaches a reply.
struct CountingSink : wf::ReplySink {
  std::mutex mutex;
  std::vector<wf::Result<wf::json::Value>> answers;
  void deliver(wf::Result<wf::json::Value> answer) override {
    std::lock_guard lock(mutex);
    answers.push_back(std::move(answer));
  }
};

// Records which command a handler saw and on which thread; answers with the name.
std::vector<std::string> handled;
std::thread::id handled_on;

void record_and_answer(PageCall&& call) {
  handled.push_back(call.name);
  handled_on = std::this_thread::get_id();
  call.reply.ok(call.name);
}

void answer_nothing(PageCall&&) {}

void throw_after_nothing(PageCall&&) {
  throw std::runtime_error("the handler gave up");
}

void keep_and_throw(PageCall&& call) {
  PageCall mine = std::move(call);
  throw std::runtime_error("the handler gave up");
}

void answer_twice(PageCall&& call) {
  call.reply.ok(1);
  call.reply.ok(2);
  call.reply.error("three");
}

// Holds the asynchronous bodies instead of starting them, so the test decides when they run.
struct HeldStarter : wf::dispatch::TaskStarter {
  std::vector<std::pair<wf::CommandHandler, PageCall>> started;
  void start(wf::CommandHandler body, PageCall&& call) override {
    started.emplace_back(body, std::move(call));
  }
  void run_all_on_threads() {
    std::vector<std::thread> threads;
    for (auto& [body, call] : started) {
      threads.emplace_back([body, c = std::move(call)]() mutable { body(std::move(c)); });
    }
    for (auto& t : threads) t.join();
    started.clear();
  }
};

std::vector<CommandEntry> all_known_commands() {
  std::vector<CommandEntry> table;
  for (const auto& c : wf::test::known_commands) {
    table.push_back({c.name, c.kind, record_and_answer});
  }
  return table;
}

struct Call {
  std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>();
  PageCall call;
  Call(std::string name, std::string label = "main") {
    call.name = std::move(name);
    call.label = std::move(label);
    call.args = wf::json::Value::object();
    call.reply = wf::Reply(sink);
  }
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { handled.clear(); }
  std::vector<CommandEntry> table = all_known_commands();
  HeldStarter starter;
  Dispatcher dispatcher{table, starter};
};

TEST_F(DispatcherTest, EveryKnownNameReachesItsOwnHandlerOnTheRightPath) {
  for (const auto& c : wf::test::known_commands) {
    handled.clear();
    Call call{std::string(c.name)};
    wf::dispatch::handle_page_call(dispatcher, std::move(call.call));
    if (c.kind == CommandKind::sync) {
      // Answered before the dispatcher returned, on this thread.
      ASSERT_EQ(handled, std::vector<std::string>{std::string(c.name)});
      EXPECT_EQ(handled_on, std::this_thread::get_id());
      ASSERT_EQ(call.sink->answers.size(), 1u) << c.name;
      EXPECT_EQ(*call.sink->answers[0], c.name);
      EXPECT_TRUE(starter.started.empty());
    } else {
      // Handed over whole; nothing ran or answered yet.
      EXPECT_TRUE(handled.empty()) << c.name;
      EXPECT_TRUE(call.sink->answers.empty()) << c.name;
      ASSERT_EQ(starter.started.size(), 1u) << c.name;
      EXPECT_EQ(starter.started[0].second.name, c.name);
      starter.run_all_on_threads();
      ASSERT_EQ(call.sink->answers.size(), 1u) << c.name;
      EXPECT_EQ(*call.sink->answers[0], c.name);
      EXPECT_NE(handled_on, std::this_thread::get_id());
    }
  }
}

TEST_F(DispatcherTest, NearMissesAreUnknownAndAnsweredWithTheNameAsGiven) {
  const std::string names[] = {
      "App_Context",                        // case matters
      "app_context ",                       // a trailing blank
      " app_context",                       // a leading blank
      "app_contex",                         // a prefix
      "app_contextt",                       // one byte more
      "APP_CONTEXT",
      "app_identit",
      "hub_credit",
      "abcdefg",                            // 7 bytes
      "control_account_recovery_codes_x",   // 32 bytes, unknown
      "control_account_recovery_code_xyz",  // 33 bytes
      std::string(33, 'a'),
      "",
      std::string("app_cont\0xt", 11),      // a NUL inside
      "hub_pool_record\n",
  };
  for (const auto& name : names) {
    Call call{name};
    wf::dispatch::handle_page_call(dispatcher, std::move(call.call));
    ASSERT_EQ(call.sink->answers.size(), 1u) << name;
    ASSERT_FALSE(call.sink->answers[0].has_value()) << name;
    EXPECT_EQ(call.sink->answers[0].error(), "Command " + name + " not found");
  }
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(starter.started.empty());
}

TEST_F(DispatcherTest, UnknownNameLeavesTheCallToTheCaller) {
  Call call{"app_contexts"};
  EXPECT_FALSE(dispatcher.dispatch(call.call));
  EXPECT_TRUE(call.sink->answers.empty());
  EXPECT_FALSE(call.call.reply.answered());
}

TEST_F(DispatcherTest, GateAdmitsOnlyTheLabelMain) {
  const char* labels[] = {"Main", "main ", " main", "MAIN", "", "vistrel", "main2", "mai"};
  for (const char* label : labels) {
    for (const char* name : {"app_context", "app_identity", "no_such_command"}) {
      Call call{name, label};
      PageCall& page = call.call;
      EXPECT_TRUE(wf::dispatch::gate(dispatcher, page)) << label;
      ASSERT_EQ(call.sink->answers.size(), 1u) << label;
      ASSERT_FALSE(call.sink->answers[0].has_value());
      EXPECT_EQ(call.sink->answers[0].error(), "vistrel_ipc_disabled") << label;
    }
  }
  // Refused calls reach no handler and start no task.
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(starter.started.empty());
}

TEST(DispatcherPaths, EveryWayOutAnswersExactlyOnce) {
  const CommandEntry table[] = {
      {"answer_nothing", CommandKind::sync, answer_nothing},
      {"answer_nothing_async", CommandKind::async, answer_nothing},
      {"throw_after_nothing", CommandKind::sync, throw_after_nothing},
      {"throw_after_nothing_async", CommandKind::async, throw_after_nothing},
      {"keep_and_throw", CommandKind::sync, keep_and_throw},
      {"answer_twice", CommandKind::sync, answer_twice},
  };
  struct Case {
    const char* name;
    std::string answer;
  };
  const Case cases[] = {
      {"answer_nothing", "the command ended without an answer"},
      {"answer_nothing_async", "the command ended without an answer"},
      {"throw_after_nothing", "throw_after_nothing_failed: the handler gave up"},
      {"throw_after_nothing_async", "throw_after_nothing_async_failed: the handler gave up"},
      // The call moved into the handler was settled by its own unwinding.
      {"keep_and_throw", "the command ended without an answer"},
      {"answer_twice", ""},
  };
  wf::TaskRuntime runtime;
  wf::dispatch::RuntimeStarter starter(runtime);
  Dispatcher dispatcher(table, starter);
  for (const auto& c : cases) {
    auto sink = std::make_shared<CountingSink>();
    {
      Call call{c.name};
      call.sink = sink;
      call.call.reply = wf::Reply(sink);
      wf::dispatch::handle_page_call(dispatcher, std::move(call.call));
    }
    // Asynchronous bodies answer from the runtime; wait for that one answer.
    for (int i = 0; i < 5000; ++i) {
      {
        std::lock_guard lock(sink->mutex);
        if (!sink->answers.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(sink->mutex);
    ASSERT_EQ(sink->answers.size(), 1u) << c.name;
    if (c.answer.empty()) {
      EXPECT_EQ(*sink->answers[0], 1) << c.name;
    } else {
      ASSERT_FALSE(sink->answers[0].has_value()) << c.name;
      EXPECT_EQ(sink->answers[0].error(), c.answer);
    }
  }
}

TEST(DispatcherTable, CheckTableNamesTheFirstFault) {
  struct Case {
    std::vector<CommandEntry> table;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {{{"app_context", CommandKind::async, answer_nothing}}, ""},
      {{{"app_ctx", CommandKind::sync, answer_nothing}},
       "command name `app_ctx` is not 8 to 32 bytes long"},
      {{{"control_account_recovery_code_xyz", CommandKind::sync, answer_nothing}},
       "command name `control_account_recovery_code_xyz` is not 8 to 32 bytes long"},
      {{{"app_context", CommandKind::async, nullptr}}, "command `app_context` has no handler"},
      {{{"app_context", CommandKind::async, answer_nothing},
        {"app_identity", CommandKind::sync, answer_nothing},
        {"app_context", CommandKind::sync, answer_nothing}},
       "command `app_context` is listed twice"},
  };
  for (const auto& c : cases) {
    auto checked = wf::dispatch::check_table(c.table);
    if (c.fault.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.fault;
      EXPECT_EQ(checked.error(), c.fault);
    }
  }
}

TEST(DispatcherTable, LookupIsExactWithNamesSharingPrefixesAndLengths) {
  // Names of one length that differ only in their last byte, and names that are prefixes of
  // one another, around the binary search's edges.
  std::vector<std::string> names;
  for (char last = 'a'; last <= 'z'; ++last) names.push_back(std::string("command_") + last);
  for (std::size_t n = 8; n <= 32; ++n) names.push_back(std::string(n, 'x'));
  // Long names alike in their first and last 8 bytes, told apart only in the middle.
  for (const char* middle : {"alpha", "bravo", "charl", "delta"}) {
    names.push_back(std::string("control_") + middle + "_status_same");
  }
  std::vector<CommandEntry> table;
  for (const auto& n : names) table.push_back({n, CommandKind::sync, answer_nothing});
  HeldStarter starter;
  Dispatcher dispatcher(table, starter);
  for (const auto& n : names) {
    const CommandEntry* found = dispatcher.find(n);
    ASSERT_NE(found, nullptr) << n;
    EXPECT_EQ(found->name, n);
  }
  const std::string misses[] = {"command_",  "command_A",  "command_{",
                                "command_aa", "xxxxxxx",    "xxxxxxxy",
                                std::string(33, 'x'), "control_echos_status_same",
                                "control_alphb_status_same"};
  for (const auto& miss : misses) {
    EXPECT_EQ(dispatcher.find(miss), nullptr) << miss;
  }
}

}  // namespace
