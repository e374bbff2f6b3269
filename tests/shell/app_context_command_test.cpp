// The app_context command: a page call through the dispatcher, its answer from the real
// sources (environment, app config, hub home) in a private home, and the build signature
// reading with its set-once cell.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "core/page_call.hpp"
#include "core/programs.hpp"
#include "core/task_runtime.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/app_context_answer.hpp"
#include "shell/build_signature.hpp"
#include "shell/commands.hpp"
#include "support/temp_home.hpp"

namespace {

using wf::json::Value;

// Sends the app_context command through the dispatcher as a page would, then tests the build
// reading behind it by itself. The fixture's call() gives the page call a sink backed by a promise
// and blocks on its future, so an asynchronous command reads like a plain function. Environment
// and files are read when the command runs, so a test changes them first and calls afterwards. The
// dispatcher tests share the process-wide BUILD_SIGNATURE cell; the reading tests at the end pass
// in a cell of their own and so start from an empty one.
class PromiseSink final : public wf::ReplySink {
 public:
  void deliver(wf::Result<Value> answer) override { m_promise.set_value(std::move(answer)); }
  std::future<wf::Result<Value>> future() { return m_promise.get_future(); }

 private:
  std::promise<wf::Result<Value>> m_promise;
};

class AppContextCommand : public ::testing::Test {
 protected:
  AppContextCommand() {
    // Values left in the shell that starts the tests would change the answers, so they go first;
    // the socket path is pinned inside the private home to give the tests a known value.
    home.unset_env("ZELPH_HUB_HOME");
    home.unset_env("ZELPH_TRAY_AGENT_EXECUTABLE");
    home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", (home.runtime_dir() / "control.sock").string());
  }

  // One page call of app_context from the main web view, through the dispatcher's gate.
  wf::Result<Value> call(std::string label = "main") {
    auto sink = std::make_shared<PromiseSink>();
    auto answer = sink->future();
    wf::PageCall page_call{"app_context", Value::object(), {}, std::move(label), wf::Reply(sink)};
    wf::dispatch::handle_page_call(dispatcher, std::move(page_call));
    // Blocks until the sink has its answer. The local sink keeps the promise alive meanwhile.
    return answer.get();
  }

  void write_app_config(const Value& config) {
    std::filesystem::create_directories(home.personal_dir() / "config");
    wf::test::write_file(home.personal_dir() / "config" / "app.json", config.dump());
  }

  // Built from top to bottom and destroyed in reverse: the starter takes the runtime and the
  // dispatcher takes the starter, so each has to follow what it is given.
  wf::test::TempHome home;
  wf::TaskRuntime runtime;
  wf::dispatch::RuntimeStarter starter{runtime};
  wf::dispatch::Dispatcher dispatcher{wf::shell::shell_commands(), starter};
};

TEST_F(AppContextCommand, IsAnAsynchronousCommandOfTheApplicationTable) {
  // This is the application's own table, while call() below goes through the fixture's dispatcher.
  const auto* entry = wf::dispatch::app_dispatcher().find("app_context");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, wf::CommandKind::async);
  auto refused = call("vistrel");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "vistrel_ipc_disabled");
}

TEST_F(AppContextCommand, WithoutAHubTheHubKeysAreNullAndTheRestAsUsual) {
  auto answer = call();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["hubConfigured"], false);
  EXPECT_TRUE((*answer)["hubUrl"].is_null());
  EXPECT_TRUE((*answer)["poolId"].is_null());
  EXPECT_EQ((*answer)["controlSocketPath"], (home.runtime_dir() / "control.sock").string());
  // The fixture unset the override, so this is the default path; the next test sets the variable
  // and gets its own path back.
  EXPECT_EQ((*answer)["agentExecutable"], "/usr/bin/wendlefax-agent");
  // The whole list is compared, so a key added to the answer fails here until it is listed.
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"agentExecutable", "build", "controlSocketPath",
                                            "hubConfigured", "hubUrl", "poolId"}));
  auto text = wf::json::compact((*answer)["build"]);
  EXPECT_LT(text.find("\"assessed\""), text.find("\"milliseconds\""));
  EXPECT_LT(text.find("\"milliseconds\""), text.find("\"state\""));
  EXPECT_LT(text.find("\"state\""), text.find("\"verdict\""));
  EXPECT_LT(text.find("\"verdict\""), text.find("\"word\""));
}

TEST_F(AppContextCommand, AHubFromTheAppConfigWithoutAPoolGivesANullPool) {
  home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", "/opt/agent/wendlefax-agent");
  // No poolId is given, and caPath points under /nowhere; neither keeps the hub address from being
  // answered, trailing slash included.
  write_app_config({{"schemaVersion", "zelph.app-config/1"},
                    {"hubUrl", "https://10.0.0.5:8443/"},
                    {"caPath", "/nowhere/ca.pem"}});
  auto answer = call();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["hubConfigured"], true);
  EXPECT_EQ((*answer)["hubUrl"], "https://10.0.0.5:8443/");
  EXPECT_TRUE((*answer)["poolId"].is_null());
  EXPECT_EQ((*answer)["agentExecutable"], "/opt/agent/wendlefax-agent");
}

TEST_F(AppContextCommand, AHubHomeNamesItsPool) {
  auto hub_home = home.root() / "hub-home";
  std::filesystem::create_directories(hub_home);
  // The hub's own file calls its address controlPlaneUrl; the answer gives it as hubUrl.
  wf::test::write_file(hub_home / "config.json",
                       Value{{"schemaVersion", "zelph.hub-config/1"},
                             {"controlPlaneUrl", "https://hub.example:8443"},
                             {"poolId", "pool-7"}}
                           .dump());
  home.set_env("ZELPH_HUB_HOME", hub_home.string());
  auto answer = call();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["hubConfigured"], true);
  EXPECT_EQ((*answer)["hubUrl"], "https://hub.example:8443");
  EXPECT_EQ((*answer)["poolId"], "pool-7");

  // A hub home that cannot be read is no hub; the command still answers.
  wf::test::write_file(hub_home / "config.json", "{not json");
  // Same fixture, same environment: the changed answer shows that the hub is read again at each
  // call, unlike the build reading.
  auto broken = call();
  ASSERT_TRUE(broken.has_value());
  EXPECT_EQ((*broken)["hubConfigured"], false);
  EXPECT_TRUE((*broken)["hubUrl"].is_null());
}

TEST_F(AppContextCommand, AnUnderivableSocketPathIsNull) {
  home.unset_env("ZELPH_AGENT_CONTROL_SOCKET_PATH");
  wf::Programs programs;
  // With the variable gone the path has to be derived, and that needs the id program. A script
  // that exits 1 makes the derivation fail, which must cost one key and not the whole answer.
  programs.id = home.write_script("id", "exit 1\n").string();
  auto answer = wf::shell::app_context_answer(Value::object(), programs);
  EXPECT_TRUE(answer["controlSocketPath"].is_null());
  EXPECT_EQ(answer["hubConfigured"], false);
}

TEST_F(AppContextCommand, TwoCallsAnswerTheSameBuildReading) {
  // An earlier test in the same process may have filled the cell already, so the test compares the
  // two readings and does not ask which call made them.
  auto first = call();
  auto second = call();
  ASSERT_TRUE(first.has_value() && second.has_value());
  const auto& build = (*first)["build"];
  EXPECT_EQ(build, (*second)["build"]);
  EXPECT_EQ(build["state"], "not-identified");
  EXPECT_EQ(build["word"], "build not identified");
  EXPECT_TRUE(build["verdict"].is_null());
  EXPECT_TRUE(build["milliseconds"].is_number_unsigned());
  // The program assessed is the running one, here the test binary itself.
  EXPECT_EQ(build["assessed"], std::filesystem::read_symlink("/proc/self/exe").string());
  ASSERT_NE(wf::shell::BUILD_SIGNATURE.get(), nullptr);
  EXPECT_EQ(*wf::shell::BUILD_SIGNATURE.get(), build);
}

// ----- the reading with a cell and an assessment of the test's own -----

wf::shell::SignatureAssessment assessed(std::string path) {
  return {std::move(path), std::nullopt, "not-identified", true};
}

TEST(BuildSignatureReading, TheFirstCacheableReadingIsKeptAndNotAssessedAgain) {
  wf::TaskRuntime runtime;
  wf::shell::SignatureCell cell;
  std::atomic<int> assessments{0};
  auto assess = [&] {
    // The path carries the number of the assessment: the second reading ends in 1 because it came
    // from the cell, where a second run would have given 2.
    assessments += 1;
    return assessed("/usr/bin/wendlefax-" + std::to_string(assessments.load()));
  };
  auto first = wf::shell::build_signature_reading(cell, runtime, assess);
  auto second = wf::shell::build_signature_reading(cell, runtime, assess);
  EXPECT_EQ(assessments.load(), 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first["assessed"], "/usr/bin/wendlefax-1");
}

TEST(BuildSignatureReading, ALostWorkerGivesAnUncachedReadingWithoutAPath) {
  wf::TaskRuntime runtime;
  wf::shell::SignatureCell cell;
  int calls = 0;
  auto assess = [&]() -> wf::shell::SignatureAssessment {
    calls += 1;
    // The exception is turned into a not-identified reading and does not reach the caller.
    if (calls == 1) throw std::runtime_error("the worker fell over");
    return assessed("/usr/bin/wendlefax");
  };
  auto lost = wf::shell::build_signature_reading(cell, runtime, assess);
  EXPECT_TRUE(lost["assessed"].is_null());
  EXPECT_EQ(lost["state"], "not-identified");
  EXPECT_EQ(lost["word"], "build not identified");
  // Storing the failed reading would fix its null path for the life of the cell; left empty, the
  // cell lets the next call try again.
  EXPECT_EQ(cell.get(), nullptr);
  auto next = wf::shell::build_signature_reading(cell, runtime, assess);
  EXPECT_EQ(calls, 2) << "the next call assesses again";
  EXPECT_EQ(next["assessed"], "/usr/bin/wendlefax");
  ASSERT_NE(cell.get(), nullptr);
}

TEST(BuildSignatureReading, OverlappingFirstCallsAnswerTheObjectStoredFirst) {
  wf::TaskRuntime runtime;
  wf::shell::SignatureCell cell;
  std::atomic<int> arrived{0};
  std::atomic<int> counter{0};
  constexpr int callers = 4;
  // Every assessment waits until all callers are inside one, so none of them finds the cell
  // set and each stores (or tries to store) its own path.
  auto assess = [&] {
    // The increment is atomic, so the four callers get different numbers and different paths.
    int mine = ++counter;
    arrived += 1;
    while (arrived.load() < callers) std::this_thread::yield();
    return assessed("/path/" + std::to_string(mine));
  };
  std::vector<std::future<Value>> readings;
  for (int i = 0; i < callers; ++i) {
    // The async policy forces a thread per caller. A deferred call would start only at get(), one
    // after another, and the first would wait for the others without end.
    readings.push_back(std::async(std::launch::async, [&] {
      return wf::shell::build_signature_reading(cell, runtime, assess);
    }));
  }
  std::vector<Value> answers;
  for (auto& r : readings) answers.push_back(r.get());
  ASSERT_NE(cell.get(), nullptr);
  for (const auto& answer : answers) EXPECT_EQ(answer, *cell.get());
}

TEST(BuildSignatureReading, MillisecondsAreWholeAndNeverNegative) {
  using namespace std::chrono;
  // Fractions are cut off, not rounded: 1.999999 ms gives 1, and 3 s plus 7 ms gives 3007. The
  // result is unsigned, so a negative length has to become 0 and not wrap round.
  EXPECT_EQ(wf::shell::whole_milliseconds(nanoseconds(1'999'999)), 1u);
  EXPECT_EQ(wf::shell::whole_milliseconds(seconds(3) + milliseconds(7)), 3007u);
  EXPECT_EQ(wf::shell::whole_milliseconds(nanoseconds(-5)), 0u);
}

}  // namespace
