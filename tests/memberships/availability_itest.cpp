// The availability subscriptions against a fake hub's event stream and statistics route and a
// fake guest daemon: the events the page receives, in order, and no task or thread left once
// every pool is unsubscribed.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config/memberships_registry.hpp"
#include "core/task_runtime.hpp"
#include "memberships/availability_subscriptions.hpp"
#include "support/fake_agent.hpp"
#include "support/fake_hub.hpp"
#include "support/hub_home.hpp"
#include "support/recording_services.hpp"

namespace {

using namespace std::chrono_literals;
using wf::json::Value;
using wf::memberships::AvailabilitySubscriptions;
using wf::test::AgentAnswer;
using wf::test::FakeAgent;
using wf::test::HubAnswer;

constexpr std::string_view event = "pool-availability";

// Waits for a condition that the code under test makes true on its own threads.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 15s) {
  // The steady clock is not moved by changes of the system time. The condition is tried before the
  // time is looked at, so one that already holds succeeds without any wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Gives each test a hub, a page that records events, and a runtime whose threads can be counted.
// The tests differ only in the memberships they record and the answers they script.
class Availability : public ::testing::Test {
 protected:
  // The cycles repeat after 30 ms so that several pass within one test. The short `keep_alive`
  // lets idle threads leave soon, which `end_all` waits for, and `guest_receive` limits how long a
  // silent daemon can hold a worker.
  Availability()
      : runtime(wf::TaskRuntime::Options{.keep_alive = 50ms}),
        subscriptions(runtime,
                      {.home = 30ms, .guest = 30ms, .aggregate = 30ms, .guest_receive = 1s}) {}

  // Adds one membership to the registry, with a certificate file and a socket path below the kit's
  // home. Call it before `subscribe`. The default address is for tests that never reach the
  // membership's own hub.
  void record_membership(const std::string& id, const std::string& citizenship,
                         const std::string& hub_url = "https://localhost:1/") {
    const auto ca = kit.home.root() / "member-ca.pem";
    std::ofstream(ca) << kit.ca.pem();
    wf::memberships::MembershipEntry entry;
    entry.id = id;
    entry.citizenship = citizenship;
    entry.label = id;
    entry.hubUrl = hub_url;
    entry.caPath = ca.string();
    entry.socketPath = socket_of(id).string();
    entry.stateRoot = (kit.home.root() / id).string();
    entry.joinedAt = "2026-01-01T00:00:00Z";
    // Appends to what the registry holds, so several memberships can be recorded in one test.
    auto written = wf::memberships::write_registry(
        [&](auto& registry) { registry.memberships.push_back(entry); });
    ASSERT_TRUE(written) << written.error();
  }

  // The registry entry and the fake daemon both take their path from here; if they differed, the
  // subscription would find nobody listening.
  std::filesystem::path socket_of(const std::string& id) const {
    return kit.home.root() / (id + ".sock");
  }

  std::string stream_path() const {
    return "/v1/operator/pools/" + std::string(wf::test::test_pool_id) + "/availability/stream";
  }

  // Ends every subscription and waits until no loop, task or blocking thread is left.
  void end_all(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
      EXPECT_EQ(subscriptions.unsubscribe(id).at("status"), "unsubscribed");
    }
    // The loops have to end first, because a running one would keep starting work. Only after that
    // can both thread counts fall to zero and stay there.
    EXPECT_TRUE(eventually([&] { return subscriptions.running() == 0; }));
    EXPECT_TRUE(eventually(
        [&] { return runtime.tasks().threads() == 0 && runtime.blocking().threads() == 0; }));
  }

  // The order of these members matters. `subscriptions` is built with `runtime` and so must follow
  // it, and as the last member it is destroyed first, while the runtime, the page and the hub its
  // work uses still exist.
  wf::test::HubKit kit;
  wf::test::RecordingServices page;
  wf::TaskRuntime runtime;
  AvailabilitySubscriptions subscriptions;
};

TEST_F(Availability, TheHomeStreamGivesEachEventThenTheEndAndConnectsAgain) {
  // Six blocks give three events. The ping has no data, the comment is skipped, and `not json` is
  // dropped without an error. The two data lines `{` and `}` are joined into one empty object,
  // across CRLF line ends, and the `id` line does not disturb its event.
  kit.hub.on("GET", stream_path(),
             HubAnswer::text(200,
                             "data: {\"free\":{\"gpus\":2}}\n\n"
                             "event: ping\n\n"
                             ": a comment\n\n"
                             "data: not json\n\n"
                             "data: {\r\ndata: }\r\n\r\n"
                             "id: 7\ndata: [1,2]\n\n",
                             "text/event-stream")
                 .chunked());
  auto answer = subscriptions.subscribe("home", page);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(
      *answer,
      (Value{{"event", "pool-availability"}, {"membershipId", "home"}, {"status", "subscribed"}}));
  // Eight events are two full cycles: three bodies and the end of the stream, then the same again
  // after the new connection.
  ASSERT_TRUE(page.wait_for(event, 8, 15s));
  end_all({"home"});

  // Read only after `end_all`, when no thread can add to the list any more.
  auto events = page.payloads(event);
  // The null stands for the fourth event of a cycle, which carries an error instead of a body.
  const std::vector<Value> bodies = {Value{{"free", {{"gpus", 2}}}}, Value::object(),
                                     Value::array({1, 2}), nullptr};
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const Value& payload = events[i];
    EXPECT_EQ(payload.at("membershipId"), "home");
    // Twenty characters is the length of a UTC time to the second, such as `2026-03-01T10:00:00Z`.
    // The time itself changes with each run.
    EXPECT_EQ(payload.at("at").get<std::string>().size(), 20u);
    EXPECT_EQ(payload.at("body"), bodies[i % 4]);
    // Exactly one of `body` and `error` is set in these events; for i = 3 and i = 7 it is the
    // error.
    EXPECT_EQ(payload.at("error"), i % 4 == 3 ? Value("the stream ended") : Value(nullptr));
  }
  auto requests = kit.hub.requests(stream_path());
  // At least two, not exactly two: a third connection may begin before the unsubscribe takes
  // effect.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].header_values("Authorization"),
            std::vector<std::string>{"Bearer " + std::string(wf::test::test_credential)});
  EXPECT_EQ(requests[0].header_values("Accept"), std::vector<std::string>{"text/event-stream"});
}

TEST_F(Availability, TheHomeStreamRefusedOrOversizedBecomesTheCyclesError) {
  // The first connection gets the refusal, the second a body of 1 MiB and one byte. Neither ends
  // the subscription: the second event proves that it tried again after the first error.
  kit.hub.on_sequence("GET", stream_path(),
                      {HubAnswer::json(401, {{"code", "unauthorized"}}),
                       HubAnswer::filler(200, 1'048'577).chunked()});
  ASSERT_TRUE(subscriptions.subscribe("home", page));
  ASSERT_TRUE(page.wait_for(event, 2, 15s));
  end_all({"home"});
  auto events = page.payloads(event);
  // The message is made from the status line; the `code` in the body is not used.
  EXPECT_EQ(events[0].at("error"), "the hub refused the availability stream: 401 Unauthorized");
  EXPECT_EQ(events[1].at("error"), "the availability stream sent an oversized event");
  EXPECT_EQ(events[1].at("body"), nullptr);
}

TEST_F(Availability, AGuestDaemonIsPolledAndEachAnswerShapedInTurn) {
  // The citizenship `guest` is what makes the subscription ask the daemon's socket instead of a
  // hub.
  record_membership("guest-0a1b2c3d", "guest");
  FakeAgent daemon(socket_of("guest-0a1b2c3d"));
  // One answer for each poll, in this order: a reading, a refusal with a code, one without, a
  // success without a reading, and a line that is not JSON. The poll goes on after each of them.
  daemon.on_sequence(
      "pool-availability",
      {AgentAnswer::ok(
           {{"availability",
             {{"at", "2026-03-01T10:00:00Z"}, {"granularitySeconds", 60}, {"cores", 8}}}}),
       AgentAnswer::refused("daemon_paused"), AgentAnswer::json(Value{{"status", "busy"}}),
       AgentAnswer::ok(), AgentAnswer::line("not json")});
  ASSERT_TRUE(subscriptions.subscribe("guest-0a1b2c3d", page));
  ASSERT_TRUE(page.wait_for(event, 5, 15s));
  end_all({"guest-0a1b2c3d"});

  auto events = page.payloads(event);
  // The reading's `at` is kept and also copied to `generatedAt`. The daemon's granularity of 60 is
  // replaced by 5.
  EXPECT_EQ(events[0].at("body"), (Value{{"at", "2026-03-01T10:00:00Z"},
                                         {"cores", 8},
                                         {"generatedAt", "2026-03-01T10:00:00Z"},
                                         {"granularitySeconds", 5}}));
  EXPECT_EQ(events[0].at("error"), nullptr);
  EXPECT_EQ(events[1].at("error"), "daemon_paused");
  // `{"status":"busy"}` carries no reason that could be passed on, so a general message is used.
  // With a code, as in the event before, the code itself is the error.
  EXPECT_EQ(events[2].at("error"), "the membership's daemon refused the reading");
  // A success without a reading is no error: both fields are null, and the page is told that
  // nothing is known.
  EXPECT_EQ(events[3].at("body"), nullptr);
  EXPECT_EQ(events[3].at("error"), nullptr);
  EXPECT_EQ(events[4].at("error"), "control response was not JSON");
  for (const auto& payload : events) EXPECT_EQ(payload.at("membershipId"), "guest-0a1b2c3d");
  ASSERT_FALSE(daemon.requests("pool-availability").empty());
  EXPECT_EQ(daemon.requests("pool-availability")[0].parsed,
            (Value{{"schemaVersion", "zelph.agent-control/1"}, {"verb", "pool-availability"}}));
}

TEST_F(Availability, OtherMembershipsReadTheirHubsStatisticsAndUnknownIdsSaySo) {
  // A citizenship other than `guest`, with the fake hub's address, so the statistics route is
  // read.
  record_membership("public", "worker", kit.hub.url());
  // 262,145 bytes is 256 KiB and one byte. The last answer is valid JSON but has no
  // `availability`.
  kit.hub.on_sequence(
      "GET", "/v1/meta/pool-stats",
      {HubAnswer::json(200,
                       {{"availability", {{"gpus", 1}}}, {"generatedAt", "2026-03-01T09:00:00Z"}}),
       HubAnswer::json(200, {{"availability", {{"gpus", 3}}}, {"granularitySeconds", 60}}),
       HubAnswer::json(503, {{"code", "busy"}}), HubAnswer::text(200, "{"),
       HubAnswer::sized_json(200, 262'145), HubAnswer::json(200, {{"nodes", 4}})});
  ASSERT_TRUE(subscriptions.subscribe("public", page));
  // The id has a valid form, so the subscription is accepted although no such membership exists.
  // The loop finds that out and reports it as an event.
  ASSERT_TRUE(subscriptions.subscribe("nobody", page));
  // The seventh request shows that the sixth answer has been dealt with, since the loop sends its
  // event before it asks again. Waiting for six requests could miss the last event.
  ASSERT_TRUE(eventually([&] { return kit.hub.requests("/v1/meta/pool-stats").size() >= 7; }));
  end_all({"public", "nobody"});

  std::vector<Value> from_public;
  std::vector<Value> from_nobody;
  for (auto& payload : page.payloads(event)) {
    (payload.at("membershipId") == "public" ? from_public : from_nobody).push_back(payload);
  }
  ASSERT_GE(from_public.size(), 6u);
  // The hub named no granularity, so 30 is filled in. In the next event the hub's own 60 is kept,
  // unlike a guest's, which is replaced.
  EXPECT_EQ(
      from_public[0].at("body"),
      (Value{{"generatedAt", "2026-03-01T09:00:00Z"}, {"gpus", 1}, {"granularitySeconds", 30}}));
  EXPECT_EQ(from_public[1].at("body"), (Value{{"gpus", 3}, {"granularitySeconds", 60}}));
  EXPECT_EQ(from_public[2].at("error"), "the hub answered 503 Service Unavailable");
  EXPECT_EQ(from_public[3].at("error"), "the hub's aggregate was not JSON");
  EXPECT_EQ(from_public[4].at("error"), "the hub's aggregate was oversized");
  // As with a guest, a valid answer without a reading gives null for both fields.
  EXPECT_EQ(from_public[5].at("body"), nullptr);
  EXPECT_EQ(from_public[5].at("error"), nullptr);
  ASSERT_FALSE(from_nobody.empty());
  for (const auto& payload : from_nobody) EXPECT_EQ(payload.at("error"), "no such membership");
  // The statistics are read without a credential, so the operator's token is not sent to the hub
  // of another membership.
  EXPECT_TRUE(kit.hub.requests("/v1/meta/pool-stats")[0].header_values("Authorization").empty());
}

TEST_F(Availability, SubscribingTwiceUnsubscribingAndTheIdRule) {
  // A stream that stays silent: the unsubscribe has to end the waiting request itself.
  kit.hub.on("GET", stream_path(),
             HubAnswer::text(200, "data: {}\n\n", "text/event-stream").chunked().stall_body(120s));
  EXPECT_EQ(subscriptions.subscribe("home", page)->at("status"), "subscribed");
  // The second call starts nothing and its answer names no `event`, which tells the caller that
  // the first subscription is still the one in force.
  EXPECT_EQ(*subscriptions.subscribe("home", page),
            (Value{{"membershipId", "home"}, {"status", "already-subscribed"}}));
  // One id for each way to break the rule: empty, a capital letter, a digit in front, too long, an
  // underscore, a blank.
  for (std::string_view bad :
       {"", "Home", "9lives", "a-very-long-identifier-of-33-bytes", "guest_1", "with space"}) {
    auto refused = subscriptions.subscribe(bad, page);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "the membership id must be a short lowercase word");
  }
  // One request in spite of two calls to `subscribe`. The wait also makes sure the stream is open,
  // so the unsubscribe below meets a request in progress.
  ASSERT_TRUE(eventually([&] { return kit.hub.requests(stream_path()).size() == 1; }));
  // Unsubscribing does not apply the id rule: an id that could never be subscribed is just
  // reported as not subscribed.
  EXPECT_EQ(subscriptions.unsubscribe("Not A Word!"),
            (Value{{"membershipId", "Not A Word!"}, {"status", "not-subscribed"}}));
  end_all({"home"});
  EXPECT_EQ(subscriptions.unsubscribe("home").at("status"), "not-subscribed");
  // An ended id is free again; `already-subscribed` here would mean that the first subscription
  // had left its entry behind.
  EXPECT_EQ(subscriptions.subscribe("home", page)->at("status"), "subscribed");
  end_all({"home"});
  // The stalled stream of the first subscription was ended by its unsubscribe: no event came.
  EXPECT_EQ(page.count(), 0u);
}

TEST_F(Availability, AStopDuringASilentDaemonRequestEndsTheLoopWithoutAnotherEvent) {
  record_membership("guest-00000001", "guest");
  FakeAgent daemon(socket_of("guest-00000001"));
  // The daemon takes the request and never answers, so the poll stays blocked in its receive.
  daemon.on("pool-availability", AgentAnswer::silence());
  ASSERT_TRUE(subscriptions.subscribe("guest-00000001", page));
  // The stop has to fall into a request that is under way; without this wait it could come before
  // the first poll.
  ASSERT_TRUE(daemon.wait_for_requests(1, 10s));
  EXPECT_EQ(subscriptions.unsubscribe("guest-00000001").at("status"), "unsubscribed");
  // The loop ends apart from the blocked worker, so it is checked first and on its own.
  EXPECT_TRUE(eventually([&] { return subscriptions.running() == 0; }));
  // The worker still waiting on the silent daemon gives up at its receive time-out; its answer
  // is dropped.
  EXPECT_TRUE(eventually(
      [&] { return runtime.tasks().threads() == 0 && runtime.blocking().threads() == 0; }));
  // Neither the time-out nor the stop may show up as an error event: the page has already been
  // told that it is unsubscribed.
  EXPECT_EQ(page.count(), 0u);
}

}  // namespace
