// Pool snapshots: the source epoch and every rule of a snapshot, through the page commands.

#include <gtest/gtest.h>

#include <functional>

#include "vistrel/pool_snapshots.hpp"
#include "vistrel/suite_seam.hpp"

namespace {

using wf::json::Value;
using wf::vistrel::pools_begin;
using wf::vistrel::pools_publish;

// A row that is valid for its state, so a case has to break only one thing. Fresh gives age 1000,
// inside the 15000 window, a green light and two measurements; stale gives 20000, a grey light and
// null measurements; unavailable has a null age as well.
Value row(std::string state = "fresh") {
  const bool fresh = state == "fresh";
  return {{"name", "Home Pool"}, {"source", "home"}, {"state", state},
          {"ageMs", state == "unavailable" ? Value() : Value(fresh ? 1000 : 20000)},
          {"staleAfterMs", 15000}, {"light", fresh ? "green" : "grey"},
          {"gpuIdle", fresh ? Value(1) : Value()}, {"gpuFreeVramBytes", Value()},
          {"cpuIdleCores", fresh ? Value(4) : Value()}, {"ramFreeBytes", Value()},
          {"storeFreeSealedBytes", Value()}, {"aiReady", Value()}};
}

// Rows are taken as given and not checked, so that cases can pass too many or wrongly ordered
// ones.
Value snapshot(std::uint64_t epoch, Value rows) {
  return {{"schemaVersion", "zelph.vistrel-pools/1"}, {"sourceEpoch", epoch},
          {"sampledWallMs", 1700000000000}, {"sampledMonoEpochMs", 1700000000000},
          {"rows", std::move(rows)}};
}

// Each test starts with the epoch of a fresh process (0).
class PoolSnapshots : public ::testing::Test {
 protected:
  // Resets the epoch that the other test pushes to its limit; being fatal, it keeps a test from
  // running on a leftover epoch.
  void SetUp() override { ASSERT_TRUE(wf::vistrel::seam::reset_process_state()); }
};

// The epoch is tried first with snapshots that are otherwise valid, then the rules with the
// current epoch, and last both faults at once to settle which is reported.
TEST_F(PoolSnapshots, TheEpochFencesAndEveryRuleHolds) {
  // Before any begin, even a perfect snapshot has the wrong epoch.
  EXPECT_EQ(pools_publish(snapshot(1, Value::array())).error(), "vistrel_pools_source_changed");
  ASSERT_EQ(*pools_begin(), 1u);
  // A second begin makes epoch 1 outdated, so a source that began earlier can no longer publish.
  ASSERT_EQ(*pools_begin(), 2u);
  EXPECT_EQ(pools_publish(snapshot(1, Value::array())).error(), "vistrel_pools_source_changed");
  // Compares with a successful result that holds false, which is not the same as an error.
  EXPECT_EQ(pools_publish(snapshot(2, Value::array({row()}))), false);

  struct Case {
    const char* name;
    std::function<void(Value&)> change;
    bool accepted;
  };
  // The boundary belongs to fresh: at an age of 15000 with a window of 15000 a fresh row passes
  // and a stale one fails. A stale row must have null measurements, and even 0 counts as one.
  // Measurements are integers up to 10^15, so 2.0 is refused although its value is whole. Sample
  // times run from 1 to 2^53 - 1.
  const std::vector<Case> cases = {
      {"a sixth member", [](Value& s) { s["extra"] = 1; }, false},
      {"a thirteenth row member", [](Value& s) { s["rows"][0]["extra"] = 1; }, false},
      {"17 rows", [](Value& s) { Value r = row(); r["source"] = "membership";
                                 // Added to the row already there, 16 make 17, one too many; the
                                 // next case adds 15 and reaches the limit of 16. The added rows
                                 // use `membership` because `home` is refused in second place.
                                 for (int i = 0; i < 16; ++i) s["rows"].push_back(r); }, false},
      {"16 rows", [](Value& s) { Value r = row(); r["source"] = "membership";
                                 for (int i = 0; i < 15; ++i) s["rows"].push_back(r); }, true},
      {"sampledWallMs 0", [](Value& s) { s["sampledWallMs"] = 0; }, false},
      {"sampledWallMs 2^53", [](Value& s) { s["sampledWallMs"] = 9007199254740992ull; }, false},
      {"sampledWallMs 2^53 - 1", [](Value& s) { s["sampledWallMs"] = 9007199254740991ull; }, true},
      {"staleAfterMs 14999", [](Value& s) { s["rows"][0]["staleAfterMs"] = 14999; }, false},
      {"staleAfterMs 60000", [](Value& s) { s["rows"][0]["staleAfterMs"] = 60000; }, true},
      {"fresh at its window", [](Value& s) { s["rows"][0]["ageMs"] = 15000; }, true},
      {"stale at its window", [](Value& s) { s["rows"][0] = row("stale"); s["rows"][0]["ageMs"] = 15000; }, false},
      {"stale and green", [](Value& s) { s["rows"][0] = row("stale"); s["rows"][0]["light"] = "green"; }, false},
      {"stale with a measurement", [](Value& s) { s["rows"][0] = row("stale"); s["rows"][0]["cpuIdleCores"] = 0; }, false},
      {"home in second place", [](Value& s) { Value m = row(); m["source"] = "membership";
                                              s["rows"] = Value::array({m, row()}); }, false},
      {"a name of 64 code units", [](Value& s) { std::string n; for (int i = 0; i < 32; ++i) n += "\xF0\x9F\x98\x80";
                                                 // Length is counted in UTF-16 code units, as
                                                 // JavaScript does. This character takes two of them
                                                 // and four bytes in UTF-8, so 32 copies are 64 units
                                                 // but 128 bytes; a count of bytes would refuse the
                                                 // name.
                                                 s["rows"][0]["name"] = n; }, true},
      {"a name of 65 code units", [](Value& s) { std::string n = "a"; for (int i = 0; i < 32; ++i) n += "\xF0\x9F\x98\x80";
                                                 // The single letter in front brings the count to 1 +
                                                 // 64 = 65.
                                                 s["rows"][0]["name"] = n; }, false},
      {"a name holding U+0085", [](Value& s) { s["rows"][0]["name"] = "a\xC2\x85"; }, false},
      {"a measurement of 10^15", [](Value& s) { s["rows"][0]["gpuIdle"] = 1000000000000000ull; }, true},
      {"a measurement over 10^15", [](Value& s) { s["rows"][0]["gpuIdle"] = 1000000000000001ull; }, false},
      {"a measurement 2.0", [](Value& s) { s["rows"][0]["gpuIdle"] = 2.0; }, false},
      {"unavailable without age", [](Value& s) { s["rows"][0] = row("unavailable"); }, true},
  };
  for (const Case& c : cases) {
    // Built anew for each case, and with the current epoch 2, so a refusal can only come from the
    // change.
    Value s = snapshot(2, Value::array({row()}));
    c.change(s);
    auto published = pools_publish(s);
    if (c.accepted) {
      EXPECT_TRUE(published) << c.name << ": " << published.error();
    } else {
      EXPECT_EQ(published.error(), "vistrel_pools_invalid") << c.name;
    }
  }
  // An invalid snapshot with a stale epoch is invalid first; an array is no snapshot.
  Value stale = snapshot(1, Value::array({row()}));
  stale["extra"] = 1;
  // The shape is checked before the epoch: with both wrong, the answer is not
  // vistrel_pools_source_changed.
  EXPECT_EQ(pools_publish(stale).error(), "vistrel_pools_invalid");
  EXPECT_EQ(pools_publish(Value::array()).error(), "vistrel_pools_invalid");
}

TEST_F(PoolSnapshots, BeginRefusesPastTheLargestSafeInteger) {
  // Written through the returned reference, since reaching the limit by calling pools_begin would
  // take far too long.
  wf::vistrel::pool_source_epoch() = wf::vistrel::max_safe_integer - 1;
  EXPECT_EQ(*pools_begin(), wf::vistrel::max_safe_integer);
  // Asked twice to show that the refusal is lasting: a failed begin must not wrap the epoch round
  // or start it again, as old epochs would then become valid once more.
  EXPECT_EQ(pools_begin().error(), "vistrel_pools_source_exhausted");
  EXPECT_EQ(pools_begin().error(), "vistrel_pools_source_exhausted");
}

}  // namespace
