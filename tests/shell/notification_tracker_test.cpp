// The notification tracker's rules (silent baseline, the day-long announcement memory, one
// notice per kind, summaries) and the reading of waiting updates out of a status answer.

#include "shell/watchers/notification_tracker.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/happening_keys.hpp"

namespace {

using wf::json::Value;
using wf::shell::Happening;
using wf::shell::Kind;
using wf::shell::Notice;
using wf::shell::plain_words;
using wf::shell::Tracker;
using wf::shell::updates_waiting;
using wf::test::keys_of;

// Exercises the tracker as a pure state machine: each observation passes a kind, the full list of
// current happenings and the time, and returns at most one notice. What is new follows from two
// memories per kind, the keys of the previous list and the time each key was announced. The time
// is an argument, so tests move it in seconds from t0 without waiting. Later tests cover
// plain_words, which cleans version texts, and updates_waiting, which turns a status answer into
// the happenings a tracker is given.
constexpr std::uint64_t t0 = 1'700'000'000;

// The id goes into the key alone, so two devices carry the same words and differ only by key.
Happening device(const std::string& id) {
  return {"device:" + id, "A device joined your pool",
          "Open Wendlefax to see the devices in your pool."};
}

std::vector<Happening> devices(std::initializer_list<const char*> ids) {
  std::vector<Happening> out;
  for (const char* id : ids) out.push_back(device(id));
  return out;
}

TEST(NotificationTracker, FirstLookIsASilentBaseline) {
  Tracker tracker;
  EXPECT_FALSE(tracker.observe(Kind::Device, devices({"a", "b", "c"}), t0));
  const auto& memory = tracker.memories().at(Kind::Device);
  // Baseline keys go into last_keys but not into announced, so the day-long silence does not cover
  // them.
  EXPECT_TRUE(memory.announced.empty());
  // last_keys is optional: no value means the kind was never observed, while an empty set is a
  // baseline too. That is why other tests can start with an empty list and have the next one count
  // as new.
  ASSERT_TRUE(memory.last_keys);
  EXPECT_EQ(memory.last_keys->size(), 3u);
  EXPECT_FALSE(tracker.observe(Kind::Device, devices({"a", "b", "c"}), t0 + 60));
  // Each kind has its own baseline.
  EXPECT_FALSE(tracker.observe(Kind::Job, {{"job:g:failed", "t", "b"}}, t0 + 60));
}

TEST(NotificationTracker, NewHappeningsAreAnnouncedAloneOrSummed) {
  Tracker tracker;
  tracker.observe(Kind::Device, devices({"a"}), t0);
  auto one = tracker.observe(Kind::Device, devices({"a", "b"}), t0 + 60);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->title, "A device joined your pool");
  EXPECT_EQ(one->body, "Open Wendlefax to see the devices in your pool.");
  EXPECT_EQ(one->kind, Kind::Device);

  // b was in the previous list, so only c and d are new. The summary counts those two, not the
  // four listed.
  auto two = tracker.observe(Kind::Device, devices({"a", "b", "c", "d"}), t0 + 120);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->title, "2 devices joined your pool");
  EXPECT_EQ(two->body, "Open Wendlefax to see the devices in your pool.");
}

TEST(NotificationTracker, SummariesOfEveryKind) {
  struct Case {
    Kind kind;
    std::string title;
    std::string body;
  };
  const std::vector<Case> cases = {
      {Kind::Device, "3 devices joined your pool",
       "Open Wendlefax to see the devices in your pool."},
      {Kind::Update, "Wendlefax updates are waiting", "Open Wendlefax to see them."},
      {Kind::SealedFile, "3 sealed files need attention",
       "Open Wendlefax to see which ones, and what your pool holds of each."},
      {Kind::Job, "3 jobs in your pool finished", "Open Wendlefax to see how each one went."},
  };
  for (const Case& c : cases) {
    Tracker tracker;
    tracker.observe(c.kind, {}, t0);
    // The same device happenings go in under each kind, which shows that a summary's words come
    // from the kind and not from the happenings. The summary for updates carries no count.
    auto notice = tracker.observe(c.kind, devices({"x", "y", "z"}), t0 + 1);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, c.title);
    EXPECT_EQ(notice->body, c.body);
    EXPECT_EQ(notice->kind, c.kind);
  }
}

TEST(NotificationTracker, ARepeatedKeyInOneListIsOneHappening) {
  Tracker tracker;
  tracker.observe(Kind::Device, {}, t0);
  auto list = devices({"a", "a"});
  // The differing title shows which copy is kept: the notice has the first one's words, and the
  // key counts once instead of giving a summary of two.
  list[1].title = "second copy";
  auto notice = tracker.observe(Kind::Device, list, t0 + 1);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, "A device joined your pool");
}

TEST(NotificationTracker, AnAnnouncedKeyComesBackOnlyAfterADay) {
  Tracker tracker;
  tracker.observe(Kind::Device, {}, t0);
  ASSERT_TRUE(tracker.observe(Kind::Device, devices({"a"}), t0));
  // Gone, then back within the day: not again.
  EXPECT_FALSE(tracker.observe(Kind::Device, {}, t0 + 100));
  // The key is missing from the previous list, but only 200 of 86,400 seconds have passed since
  // its announcement. The silent look still records it as present, which keeps the look at t0 +
  // 90'000 quiet.
  EXPECT_FALSE(tracker.observe(Kind::Device, devices({"a"}), t0 + 200));
  // Still present after the day: still quiet.
  EXPECT_FALSE(tracker.observe(Kind::Device, devices({"a"}), t0 + 90'000));
  // Gone and back after the day: announced again.
  EXPECT_FALSE(tracker.observe(Kind::Device, {}, t0 + 90'060));
  // Both conditions now hold: the key was missing from the last list, and 90,120 seconds exceed
  // the day.
  EXPECT_TRUE(tracker.observe(Kind::Device, devices({"a"}), t0 + 90'120));
}

TEST(NotificationTracker, TheDayBoundaryAndAClockThatWentBack) {
  struct Case {
    std::uint64_t announced_at;
    std::uint64_t now;
    bool remembered;
  };
  // An age of exactly 86,400 seconds is already forgotten, and one second less is still
  // remembered. A moment in the future counts as remembered, so a clock set back does not repeat
  // notices.
  const std::vector<Case> cases = {
      {t0, t0 + 86'400, false},
      {t0, t0 + 86'399, true},
      {t0 + 5'000, t0, true},  // the moment lies in the future
  };
  for (const Case& c : cases) {
    Tracker tracker;
    // Baseline, announcement and disappearance all carry the same time, so the result of the last
    // look depends only on the age of the announcement.
    tracker.observe(Kind::Device, {}, c.announced_at);
    ASSERT_TRUE(tracker.observe(Kind::Device, devices({"a"}), c.announced_at));
    tracker.observe(Kind::Device, {}, c.announced_at);
    // Back after being missing: announced again exactly when the announcement was forgotten.
    EXPECT_EQ(tracker.observe(Kind::Device, devices({"a"}), c.now).has_value(), !c.remembered)
        << c.announced_at << " " << c.now;
    // A silenced return keeps the old time, so coming back does not prolong the silence. A
    // repeated announcement replaces it with the current time.
    EXPECT_EQ(tracker.memories().at(Kind::Device).announced.at("device:a"),
              c.remembered ? c.announced_at : c.now);
  }
}

TEST(NotificationTracker, AnEmptyObservationMakesEverythingNew) {
  Tracker tracker;
  tracker.observe(Kind::Job, {{"job:1:failed", "t1", "b1"}}, t0);
  // The empty list replaces the baseline's keys. The job was never announced, so nothing silences
  // it one second later, unlike a device that had been announced before it went away.
  EXPECT_FALSE(tracker.observe(Kind::Job, {}, t0 + 1));
  auto notice = tracker.observe(Kind::Job, {{"job:1:failed", "t1", "b1"}}, t0 + 2);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, "t1");
  EXPECT_EQ(notice->body, "b1");
}

TEST(PlainWords, TrimsAndRefuses) {
  const std::string forty_eight(48, 'v');
  // The limit of 48 counts characters, not bytes: 47 letters and one two-byte letter make 49 bytes
  // and still pass.
  const std::string accented = std::string(47, 'v') + "\xC3\xA9";  // 48 characters, 49 bytes
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  };
  // White space is trimmed at both ends, Unicode spaces included. After that, a control character
  // inside, an empty rest or a 49th character refuses the whole text; nothing is cut down to fit.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {" \n1.4.2\r\n ", "1.4.2"},
      {"\xE3\x80\x80" "2.0\xC2\xA0", "2.0"},  // ideographic and no-break spaces
      {"   ", std::nullopt},
      {forty_eight, forty_eight},
      {forty_eight + "v", std::nullopt},
      {accented, accented},
      {"1.\t4", std::nullopt},
      {"1.4\xC2\x85x", std::nullopt},  // U+0085 inside
      {"1\x7f", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_words(c.in), c.out) << c.in.value_or("<none>");
}

TEST(UpdatesWaiting, ReadsTheStatusAnswerInItsOrder) {
  struct Case {
    const char* name;
    Value status;
    std::vector<std::string> keys;
  };
  // Mode auto drops the daemon's staged update but not the app's, though both sit under updates.
  // For the package, auto drops the newer candidate and keeps the staged one. An available version
  // equal to the staged one is not listed again.
  const std::vector<Case> cases = {
      {"not an object", Value::array(), {}},
      {"neither member", Value{{"status", "ok"}}, {}},
      {"daemon auto, app staged",
       Value::parse(R"({"updates": {"mode": "auto", "staged": {"agentVersion": "1.4.2"},
                        "appUpdate": {"staged": {"packageVersion": "0.9.1"}}}})"),
       {"update:app:ready:0.9.1"}},
      {"package auto, staged and newer candidate",
       Value::parse(R"({"packageUpdate": {"mode": "auto", "staged": {"packageVersion": "3.1"},
                        "lastCheck": {"code": "available",
                                      "candidate": {"packageVersion": "3.2"}}}})"),
       {"update:package:ready:3.1"}},
      {"same daemon staged and available",
       Value::parse(R"({"updates": {"staged": {"agentVersion": "1.4.2"},
                        "lastOutcome": {"code": "available"},
                        "available": {"agentVersion": "1.4.2"}}})"),
       {"update:agent:ready:1.4.2"}},
      {"newer daemon available",
       Value::parse(R"({"updates": {"mode": "manual", "staged": {"agentVersion": "1.4.2"},
                        "lastOutcome": {"code": "available"},
                        "available": {"agentVersion": "1.4.3"}}})"),
       {"update:agent:ready:1.4.2", "update:agent:available:1.4.3"}},
      {"both versions missing count as equal",
       Value::parse(R"({"updates": {"staged": {}, "lastOutcome": {"code": "available"},
                        "available": {}}})"),
       {"update:agent:ready:unnamed"}},
      {"available without the object",
       Value::parse(R"({"updates": {"lastOutcome": {"code": "available"}}})"), {}},
      {"code compared exactly",
       Value::parse(R"({"updates": {"lastOutcome": {"code": "Available"}, "available": {}}})"),
       {}},
      {"mode of another type counts as missing",
       Value::parse(R"({"updates": {"mode": 1, "staged": {"agentVersion": "2"}}})"),
       {"update:agent:ready:2"}},
      {"every source",
       Value::parse(R"({"updates": {"staged": {"agentVersion": 7},
                                    "appUpdate": {"staged": {"packageVersion": "a"}}},
                        "packageUpdate": {"staged": {"packageVersion": "p1"},
                                          "lastCheck": {"code": "available",
                                                        "candidate": {"packageVersion": "p2"}}}})"),
       {"update:agent:ready:unnamed", "update:app:ready:a", "update:package:ready:p1",
        "update:package:available:p2"}},
  };
  // The comparison includes order: daemon, app, package, and ready before available within a
  // source.
  for (const Case& c : cases) EXPECT_EQ(keys_of(updates_waiting(c.status)), c.keys) << c.name;
}

TEST(UpdatesWaiting, WordsOfTheUpdateNotices) {
  Value status = Value::parse(R"({"updates": {"staged": {"agentVersion": " 1.4.2 "}},
      "packageUpdate": {"staged": {}, "lastCheck": {"code": "available", "candidate": {}}}})");
  // At 49 characters the version is one over the limit of plain_words, so key and sentence treat
  // it as unnamed.
  status["packageUpdate"]["staged"]["packageVersion"] = std::string(49, 'x');
  const auto staged = updates_waiting(status);
  ASSERT_EQ(staged.size(), 3u);
  // The spaces around the version are trimmed before it enters the key, so padding does not make a
  // different happening.
  EXPECT_EQ(staged[0].key, "update:agent:ready:1.4.2");
  EXPECT_EQ(staged[0].title, "A Wendlefax update is ready");
  EXPECT_EQ(staged[0].body,
            "Wendlefax 1.4.2 is downloaded and checked. Open Wendlefax to install it when you "
            "are ready.");
  EXPECT_EQ(staged[1].key, "update:package:ready:unnamed");
  EXPECT_EQ(staged[1].body,
            "Wendlefax is downloaded and checked. Open Wendlefax to install it when you are "
            "ready.");
  // The raw 49-byte version and the missing one differ, so both are named.
  EXPECT_EQ(staged[2].key, "update:package:available:unnamed");
  EXPECT_EQ(staged[2].title, "A Wendlefax update is available");
  // Without a usable version the sentence leaves it out and names the product alone.
  EXPECT_EQ(staged[2].body, "Wendlefax is available. Open Wendlefax to download it.");

  // A daemon 1.4.2 staged while 1.4.3 is available: together, both new, one summary.
  Tracker tracker;
  // Without this empty baseline the two updates would be swallowed by the silent first look.
  tracker.observe(Kind::Update, {}, t0);
  auto notice = tracker.observe(
      Kind::Update,
      updates_waiting(Value::parse(R"({"updates": {"staged": {"agentVersion": "1.4.2"},
          "lastOutcome": {"code": "available"}, "available": {"agentVersion": "1.4.3"}}})")),
      t0 + 60);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, "Wendlefax updates are waiting");
  EXPECT_EQ(notice->body, "Open Wendlefax to see them.");
}

}  // namespace
