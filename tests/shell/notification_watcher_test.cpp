// The happenings read out of the hub's lists, and the watcher's loop (the switch, its counter
// and what reaches the screen) with sources the test scripts pass by pass.

#include "shell/watchers/notification_watcher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/happening_keys.hpp"

namespace {

using wf::json::Value;
using wf::shell::Happening;
using wf::shell::Notice;
using wf::shell::NotificationWatch;
using wf::shell::NotificationWatchState;
using wf::test::keys_of;

// Checks how hub answers become happenings and how one pass of the watcher turns those into
// notices. The helper here wraps a list the way the readers expect it, with an unsigned HTTP
// status and the list under its name in the body. The reading tests pass such answers straight to
// the three readers, which return no value for an unusable answer. The loop tests call
// notification_pass on a scripted watch and keep one state object across passes, since tracker and
// last seen counter live there.
Value list(const char* name, Value items, Value status = 200u) {
  return Value{{"httpStatus", status}, {"body", {{name, std::move(items)}}}};
}

TEST(NotificationReadings, DevicesOfThisPoolThatWereAdmitted) {
  // Only n1 and n6 qualify. The others fail on another pool, a capital letter in the state, a
  // numeric id, a missing id, and an entry that is no object. Bad entries are skipped without
  // spoiling the list, and extra members are ignored.
  const Value nodes = Value::array({
      {{"id", "n1"}, {"poolId", "p"}, {"trustState", "admitted"}},
      {{"id", "n2"}, {"poolId", "other"}, {"trustState", "admitted"}},
      {{"id", "n3"}, {"poolId", "p"}, {"trustState", "Admitted"}},
      {{"id", 4}, {"poolId", "p"}, {"trustState", "admitted"}},
      {{"poolId", "p"}, {"trustState", "admitted"}},
      "n5",
      {{"id", "n6"}, {"poolId", "p"}, {"trustState", "admitted"}, {"extra", 1}},
  });
  auto found = wf::shell::device_happenings(list("nodes", nodes), "p");
  ASSERT_TRUE(found);
  EXPECT_EQ(keys_of(*found), (std::vector<std::string>{"device:n1", "device:n6"}));
  EXPECT_EQ((*found)[0].title, "A device joined your pool");
  EXPECT_EQ((*found)[0].body, "Open Wendlefax to see the devices in your pool.");

  // Unusable answers are no reading at all, which is not the same as an empty list.
  EXPECT_FALSE(wf::shell::device_happenings(list("nodes", nodes, 503u), "p"));
  EXPECT_FALSE(wf::shell::device_happenings(list("nodes", nodes, 200), "p"));  // signed
  EXPECT_FALSE(wf::shell::device_happenings(list("nodes", nodes, 200.0), "p"));
  EXPECT_FALSE(wf::shell::device_happenings(list("nodes", Value::object()), "p"));
  EXPECT_FALSE(wf::shell::device_happenings(list("other", nodes), "p"));
  EXPECT_FALSE(wf::shell::device_happenings(Value::array(), "p"));
  // A well-formed empty list is a reading with no devices. Fed to the tracker, it would replace
  // the remembered keys, which a failed reading must not do.
  EXPECT_EQ(wf::shell::device_happenings(list("nodes", Value::array()), "p")->size(), 0u);
}

TEST(NotificationReadings, SealedFilesThatNeedAttention) {
  const Value files = Value::array({
      {{"fileId", "f1"}, {"state", "degraded"}},
      {{"fileId", "f2"}, {"state", "unrecoverable"}},
      {{"fileId", "f3"}, {"state", "Degraded"}},
      {{"fileId", "f4"}, {"state", "healthy"}},
      {{"state", "degraded"}},
  });
  auto found = wf::shell::sealed_file_happenings(list("files", files));
  ASSERT_TRUE(found);
  // The state is part of the key, so a file going from degraded to unrecoverable counts as a new
  // happening.
  ASSERT_EQ(keys_of(*found),
            (std::vector<std::string>{"file:f1:degraded", "file:f2:unrecoverable"}));
  EXPECT_EQ((*found)[0].title, "A sealed file needs attention");
  EXPECT_EQ((*found)[0].body,
            "Your pool holds it on fewer machines than you asked. Open Wendlefax to see it.");
  EXPECT_EQ((*found)[1].title, "A sealed file can no longer be read back");
  EXPECT_EQ((*found)[1].body, "Your pool holds too little of it. Open Wendlefax to see it.");
}

TEST(NotificationReadings, JobsThatEndedAndTheirPartsSentence) {
  struct Case {
    Value group;
    std::string key;
    std::string title;
    std::string body;
  };
  const std::string finished = "A job in your pool finished";
  const std::string bare = "A job finished. Open Wendlefax to fetch its results.";
  // The parts sentence needs two usable counts: 3 and 4 give "3 of 4", while a missing, negative
  // or fractional total drops it. A failed job leaves the counts out even when both are usable.
  const std::vector<Case> cases = {
      {{{"groupId", "g"}, {"phase", "completed"}, {"acceptedShards", 3}, {"shardCount", 4}},
       "job:g:completed", finished,
       "A job finished. 3 of 4 parts were verified. Open Wendlefax to fetch its results."},
      {{{"groupId", "g"}, {"phase", "completed"}, {"acceptedShards", 3}}, "job:g:completed",
       finished, bare},
      {{{"groupId", "g"}, {"phase", "completed"}, {"acceptedShards", 3}, {"shardCount", -1}},
       "job:g:completed", finished, bare},
      {{{"groupId", "g"}, {"phase", "completed"}, {"acceptedShards", 3}, {"shardCount", 4.5}},
       "job:g:completed", finished, bare},
      {{{"groupId", "g"}, {"phase", "failed"}, {"acceptedShards", 1}, {"shardCount", 4}},
       "job:g:failed", "A job in your pool did not finish",
       "A job failed. Open Wendlefax to see what happened."},
  };
  for (const Case& c : cases) {
    auto found = wf::shell::job_happenings(list("groups", Value::array({c.group})));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u) << c.group.dump();
    EXPECT_EQ((*found)[0].key, c.key);
    EXPECT_EQ((*found)[0].title, c.title);
    EXPECT_EQ((*found)[0].body, c.body) << c.group.dump();
  }
  // A phase that has not ended, a capital letter and a missing group id each give no happening,
  // yet the answer still counts as a reading.
  auto others = wf::shell::job_happenings(list(
      "groups", Value::array({{{"groupId", "g"}, {"phase", "running"}},
                              {{"groupId", "g"}, {"phase", "Failed"}},
                              {{"phase", "failed"}}})));
  ASSERT_TRUE(others);
  EXPECT_TRUE(others->empty());
}

// A watch whose sources and switch the test sets between passes.
struct Scripted {
  bool on = true;
  // Stands in for the setting's generation counter. Tests move it by hand, independently of on.
  std::uint64_t counter = 0;
  std::vector<std::string> roster;  // admitted device ids of pool "p"
  std::vector<std::string> shown;
  // Goes up once in each pass that reads its sources, so it also counts those passes.
  int status_asks = 0;
  // Runs before each notice is shown; for a switch turned while notices go out.
  std::function<void()> before_show;

  // The callbacks capture this, so the Scripted object must stay in place and outlive the watch.
  // They read the fields when called, so changes between passes take effect in the next one.
  NotificationWatch watch() {
    NotificationWatch w;
    w.sources.status = [this]() -> wf::Result<Value> {
      // The status request fails in every pass, so the expected notices also show that one dead
      // source does not stop the others.
      ++status_asks;
      return wf::fail("the daemon control socket is unreachable: gone");
    };
    w.sources.pool_record = [] { return Value{{"isHub", true}, {"poolId", "p"}}; };
    w.sources.node_roster = [this]() -> wf::Result<Value> {
      Value nodes = Value::array();
      for (const auto& id : roster) {
        nodes.push_back({{"id", id}, {"poolId", "p"}, {"trustState", "admitted"}});
      }
      return list("nodes", nodes);
    };
    // Uses the same roster as the devices, so one new id gives two notices of different kinds in a
    // single pass.
    w.sources.sealed_files = [this]() -> wf::Result<Value> {
      Value files = Value::array();
      for (const auto& id : roster) files.push_back({{"fileId", id}, {"state", "degraded"}});
      return list("files", files);
    };
    w.sources.job_groups = []() -> wf::Result<Value> { return wf::fail("no credential"); };
    // The clock stands still, so an announced key would never be forgotten; tests add new ids to
    // get new notices.
    w.sources.now = [] { return std::uint64_t{1'700'000'000}; };
    w.notifications_on = [this] { return on; };
    w.generation = [this] { return counter; };
    // The hook runs before the title is recorded, so a notice whose own hook moves the counter
    // still appears in shown.
    w.show = [this](const Notice& n) {
      if (before_show) before_show();
      shown.push_back(n.title);
    };
    w.pause = [] { return false; };
    return w;
  }
};

TEST(NotificationWatcherLoop, OffReadsNothingAndTouchingTheSwitchStartsAfresh) {
  Scripted s;
  NotificationWatch watch = s.watch();
  NotificationWatchState state;

  s.on = false;
  wf::shell::notification_pass(watch, state);
  EXPECT_EQ(s.status_asks, 0);
  // While the switch is off no tracker is kept, so turning it on begins with a baseline.
  EXPECT_FALSE(state.tracker);

  s.on = true;
  s.roster = {"a"};
  wf::shell::notification_pass(watch, state);  // baseline: a is already there
  s.roster = {"a", "b"};
  wf::shell::notification_pass(watch, state);
  EXPECT_EQ(s.shown, (std::vector<std::string>{"A device joined your pool",
                                                "A sealed file needs attention"}));

  // Off and on again between two passes: the counter moved, so the next pass is a baseline.
  s.shown.clear();
  // Two steps are what off and on again would add. The switch itself reads on in both passes, so
  // the counter is the only trace of the change.
  s.counter += 2;
  s.roster = {"a", "b", "c"};
  wf::shell::notification_pass(watch, state);
  EXPECT_TRUE(s.shown.empty());
  EXPECT_EQ(state.seen_generation, 2u);
  s.roster = {"a", "b", "c", "d"};
  wf::shell::notification_pass(watch, state);
  // Only d is new against the baseline of a, b and c: one device notice and one file notice.
  EXPECT_EQ(s.shown.size(), 2u);
  // Four passes ran with the switch on; the first pass, with it off, asked nothing.
  EXPECT_EQ(s.status_asks, 4);
}

TEST(NotificationWatcherLoop, ASwitchTurnedWhileNoticesGoOutSilencesTheRest) {
  Scripted s;
  NotificationWatch watch = s.watch();
  NotificationWatchState state;
  wf::shell::notification_pass(watch, state);
  s.roster = {"a"};
  // Moves the counter alone and leaves on true, so the silence that follows can only come from the
  // counter.
  s.before_show = [&s] { s.counter += 1; };
  wf::shell::notification_pass(watch, state);
  // The first notice was already on its way when the counter moved; the second never goes.
  EXPECT_EQ(s.shown, std::vector<std::string>{"A device joined your pool"});
  // The tracker is dropped in the same pass, so its memory of the unshown notice goes too.
  EXPECT_FALSE(state.tracker);
}

}  // namespace
