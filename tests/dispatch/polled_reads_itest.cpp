// The daemon reads the page makes on timers, through the application's own dispatcher: each is
// handed to the task runtime and the dispatcher returns while the daemon still holds its answer,
// so a daemon that accepts and never answers cannot hold the thread that dispatches (the main
// loop in the application). Once the daemon answers, the page gets that answer unchanged.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/status.hpp"
#include "core/json_text.hpp"
#include "core/page_call.hpp"
#include "dispatch/dispatcher.hpp"
#include "support/fake_agent.hpp"
#include "support/membership_kit.hpp"
#include "support/reply_sinks.hpp"

namespace {

using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::AgentRequest;
using wf::test::FakeAgent;

// Holds every answer of the daemons until the test opens it (or 60 s pass, so that a run
// that goes wrong still ends).
class PolledReadsGate {
 public:
  AgentAnswer hold(AgentAnswer answer) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, 60s, [&] { return m_open; });
    return answer;
  }
  void set_open(bool open) {
    {
      std::lock_guard lock(m_mutex);
      m_open = open;
    }
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
};

// Waits (60 s at the most) until the daemon has been asked the verb n times.
bool polled_reads_asked(const FakeAgent& daemon, const std::string& verb, std::size_t n) {
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (daemon.requests(verb).size() < n) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct PolledRead {
  const char* command;
  Value args;
  bool membership;  // asked of the membership's daemon rather than this machine's
  const char* verb;
};

class PolledReads : public ::testing::Test {
 protected:
  void TearDown() override { gate->set_open(true); }

  // Scripts the verb on its daemon: the answer waits behind the gate.
  Value script(const PolledRead& read) {
    Value answer = {{"schemaVersion", "zelph.agent-control/1"},
                    {"status", "ok"},
                    {"answeredVerb", read.verb}};
    FakeAgent& daemon = read.membership ? member : machine;
    daemon.on(read.verb, [gate = gate, answer](const AgentRequest&) {
      return gate->hold(AgentAnswer::json(answer));
    });
    return answer;
  }

  wf::test::MembershipHome home;
  FakeAgent machine{home.home_socket()};
  FakeAgent member{home.socket_for("guest-1")};
  std::shared_ptr<PolledReadsGate> gate = std::make_shared<PolledReadsGate>();
};

TEST_F(PolledReads, DispatchReturnsBeforeTheDaemonAnswersAndTheAnswerComesUnchanged) {
  home.record(home.entry("guest-1", "guest"));
  const std::vector<PolledRead> reads = {
      {"control_status", Value::object(), false, "status"},
      {"control_status_membership", Value{{"id", "guest-1"}}, true, "status"},
      {"readiness_read", Value::object(), false, "readiness"},
      {"control_lan_status", Value::object(), false, "lan-status"},
      {"messages_threads", Value::object(), false, "messages-threads"},
      {"site_keys_list", Value::object(), false, "site-keys-list"},
      {"vistrel_handoff_owner_status", Value::object(), false, "vistrel-handoff-status"},
  };
  const auto& dispatcher = wf::dispatch::app_dispatcher();
  for (const PolledRead& read : reads) {
    SCOPED_TRACE(read.command);
    gate->set_open(false);
    const Value answer = script(read);
    FakeAgent& daemon = read.membership ? member : machine;
    const std::size_t asked = daemon.requests(read.verb).size();

    auto sink = std::make_shared<wf::test::FutureAnswer>();
    auto answered = sink->future();
    wf::PageCall call;
    call.name = read.command;
    call.args = read.args;
    call.label = "main";
    call.reply = wf::Reply(sink);
    wf::dispatch::handle_page_call(dispatcher, std::move(call));

    // The daemon holds its answer, so a dispatcher that ran the exchange itself could only
    // have returned with the client's time-out words.
    EXPECT_EQ(answered.wait_for(0s), std::future_status::timeout)
        << "answered before the dispatcher returned";
    EXPECT_TRUE(polled_reads_asked(daemon, read.verb, asked + 1)) << "the daemon was never asked";
    gate->set_open(true);

    ASSERT_EQ(answered.wait_for(60s), std::future_status::ready) << "never answered";
    auto got = answered.get();
    if (read.membership) {
      // The membership's status must name the pool its daemon serves; this answer names none,
      // and saying so shows the daemon's answer was read.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), wf::agent::member_pool_unavailable_text);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, answer);
  }
}

}  // namespace
