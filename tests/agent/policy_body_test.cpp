// The contribution policy records and the bodies built from them: each record's field table
// (names, order, which fields are required, integer widths) as the reader's refusals show it,
// the three word checks, and the exact body text each writer sends to the daemon.

#include "agent/policy_body.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json_text.hpp"
#include "support/json_of.hpp"

namespace {

using wf::json::Value;
using wf::test::json_of;
namespace agent = wf::agent;

// Checks three policy records, for the machine, a guest and a membership, in two stages. A reader
// turns JSON into a record and refuses wrong keys, types, widths and lengths; a body function then
// takes that record, checks its words and gives the JSON to send. A wrong word therefore passes
// the reader and fails only in the second stage. The nested readers for ceilings and hours are
// also called alone. policy_with supplies a fixed target and the required fields as the common
// start.
const char* const target_json =
    R"({"nodeId":"node-1","poolId":"pool-1","hubUrl":"https://hub.test","socketPath":"/s",)"
    R"("statePath":"/st","stateFingerprint":"ff","membershipId":"home","citizenship":"home",)"
    R"("joinedAt":""})";

// A policy with the six required fields, then `extra` members spliced in.
Value policy_with(std::string_view extra) {
  // Built as text rather than as a Value, so that extra can be written as plain members; the brace
  // stays open until it is joined. An empty extra must not leave a comma behind.
  std::string text = std::string(R"({"expectedTarget":)") + target_json +
                     R"(,"expectedRevision":"rev-1","enabled":true,"idleSeconds":300,)"
                     R"("onlyOnAc":false,"minBatteryPercent":20)";
  if (!extra.empty()) {
    text += ",";
    text += extra;
  }
  text += "}";
  return json_of(text);
}

// The value with one member set.
Value with(Value value, const char* key, Value member) {
  // The value is taken by copy, so the caller's record stays whole. An existing member is
  // replaced, where policy_with would write a second key of the same name.
  value[key] = std::move(member);
  return value;
}

// What the six required fields become in a body: expectedTarget shrinks from nine fields to an
// expectedIdentity of three, and the other five pass unchanged.
const std::string rails_text =
    R"("enabled":true,"expectedIdentity":{"hubUrl":"https://hub.test","nodeId":"node-1",)"
    R"("poolId":"pool-1"},"expectedRevision":"rev-1","idleSeconds":300,)"
    R"("minBatteryPercent":20,"onlyOnAc":false)";

// In declared order, which also sets the positions in the array form. There are 28 names, the
// length quoted when a short array is refused.
const std::string machine_names =
    "`expectedTarget`, `expectedRevision`, `enabled`, `idleSeconds`, `onlyOnAc`, "
    "`minBatteryPercent`, `storageBudgetBytes`, `activeHours`, `agentAccess`, `nativeJobs`, "
    "`appConnections`, `mesh`, `awayHubAccess`, `guestHubAccess`, `engineDoor`, "
    "`engineModels`, `compatibilityPorts`, `engineDoorLmStudio`, `engineDoorOllama`, "
    "`engineServe`, `engineExternalInference`, `teach`, `appGatewayPort`, `updates`, "
    "`diagnostics`, `shareCeilings`, `agentMessagingSend`, `agentMessagingInbound`";
// Thirteen names. The budget comes last here but seventh in the machine record, so an array laid
// out for one record does not fit the other.
const std::string guest_names =
    "`expectedTarget`, `expectedRevision`, `enabled`, `idleSeconds`, `onlyOnAc`, "
    "`minBatteryPercent`, `activeHours`, `updates`, `shareCeilings`, `agentAccess`, "
    "`nativeJobs`, `mesh`, `storageBudgetBytes`";
// Nine names, the same as the guest record's first nine and in the same order.
const std::string membership_names =
    "`expectedTarget`, `expectedRevision`, `enabled`, `idleSeconds`, `onlyOnAc`, "
    "`minBatteryPercent`, `activeHours`, `updates`, `shareCeilings`";

struct ReadCase {
  std::string label;
  Value value;
  std::string refusal;
};

TEST(PolicyToggleReading, RefusesWithTheReadersWords) {
  // Where several fields are missing, the first in declared order is named: a record with only
  // enabled and onlyOnAc lacks four and reports expectedTarget. In [1,2,3] the first element is
  // read as the target and fails before the short length is noticed. Integer limits are shown by
  // the first value past them, 256 for u8 and 65536 for u16. A fraction is a type error, while a
  // negative whole number is a value error.
  const ReadCase cases[] = {
      {"foreign key lists the 28 names", policy_with(R"("bogus":1)"),
       "unknown field `bogus`, expected one of " + machine_names},
      {"a key in another case is foreign", policy_with(R"("Mesh":true)"),
       "unknown field `Mesh`, expected one of " + machine_names},
      {"first missing required field", json_of(R"({"enabled":true,"onlyOnAc":true})"),
       "missing field `expectedTarget`"},
      {"missing battery floor",
       json_of(std::string(R"({"expectedTarget":)") + target_json +
               R"(,"expectedRevision":"r","enabled":true,"idleSeconds":1,"onlyOnAc":true})"),
       "missing field `minBatteryPercent`"},
      {"battery floor above a byte", with(policy_with(""), "minBatteryPercent", 256),
       "invalid value: integer `256`, expected u8"},
      {"negative idle", with(policy_with(""), "idleSeconds", -1),
       "invalid value: integer `-1`, expected u64"},
      {"fractional idle", with(policy_with(""), "idleSeconds", 1.5),
       "invalid type: floating point `1.5`, expected u64"},
      {"gateway port above 16 bits", policy_with(R"("appGatewayPort":65536)"),
       "invalid value: integer `65536`, expected u16"},
      {"storage budget as text", policy_with(R"("storageBudgetBytes":"5")"),
       "invalid type: string \"5\", expected u64"},
      {"boolean consent as text", policy_with(R"("teach":"yes")"),
       "invalid type: string \"yes\", expected a boolean"},
      {"update word as boolean", policy_with(R"("updates":true)"),
       "invalid type: boolean `true`, expected a string"},
      {"array element of the wrong type", json_of(R"([1,2,3])"),
       "invalid type: integer `1`, expected struct Target"},
      {"a string in place of the record", Value("policy"),
       "invalid type: string \"policy\", expected struct PolicyToggle"},
      {"null in place of the record", Value(nullptr),
       "invalid type: null, expected struct PolicyToggle"},
      {"target with a foreign key",
       with(policy_with(""), "expectedTarget", with(json_of(target_json), "caPath", "/ca")),
       "unknown field `caPath`, expected one of `nodeId`, `poolId`, `hubUrl`, `socketPath`, "
       "`statePath`, `stateFingerprint`, `membershipId`, `citizenship`, `joinedAt`"},
      {"nested ceilings foreign key", policy_with(R"("shareCeilings":{"netPercent":5})"),
       "unknown field `netPercent`, expected one of `gpuPercent`, `cpuPercent`, `ramPercent`, "
       "`diskPercent`"},
      {"nested ceiling above a byte", policy_with(R"("shareCeilings":{"cpuPercent":256})"),
       "invalid value: integer `256`, expected u8"},
      {"nested ceiling negative", policy_with(R"("shareCeilings":{"cpuPercent":-1})"),
       "invalid value: integer `-1`, expected u8"},
      {"nested ceiling fraction", policy_with(R"("shareCeilings":{"cpuPercent":50.5})"),
       "invalid type: floating point `50.5`, expected u8"},
      {"five ceilings", policy_with(R"("shareCeilings":[1,2,3,4,5])"),
       "invalid length 5, expected fewer elements in array"},
      {"hours without end", policy_with(R"("activeHours":{"start":"09:00"})"),
       "missing field `end`"},
      {"hours foreign key", policy_with(R"("activeHours":{"from":"09:00"})"),
       "unknown field `from`, expected `start` or `end`"},
      {"hours as numbers", policy_with(R"("activeHours":{"start":9,"end":17})"),
       "invalid type: integer `9`, expected a string"},
      {"hours array of one", policy_with(R"("activeHours":["09:00"])"),
       "invalid length 1, expected struct ActiveHoursBody with 2 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = agent::read_policy_toggle(c.value);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.refusal);
  }
}

TEST(PolicyToggleReading, ArrayFormNeedsTheSixLeadingFields) {
  // Five of the six required values. The refusal names the full 28, not the six that would be
  // enough.
  Value short_array = Value::array({json_of(target_json), "rev", true, 1, true});
  auto read = agent::read_policy_toggle(short_array);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "invalid length 5, expected struct PolicyToggle with 28 elements");

  // The fields after the sixth are optional, so an array may stop here.
  Value six = Value::array({json_of(target_json), "rev", true, 1, true, 20});
  auto ok = agent::read_policy_toggle(six);
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->minBatteryPercent, 20);
  EXPECT_FALSE(ok->storageBudgetBytes.has_value());

  Value too_long = six;
  // 6 + 23 = 29, one more than the record has fields. The nulls fill optional places without a
  // type error, so it is the length that gets refused.
  for (int i = 0; i < 23; ++i) too_long.push_back(nullptr);
  auto refused = agent::read_policy_toggle(too_long);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "invalid length 29, expected fewer elements in array");
}

TEST(GuestPolicyToggleReading, NamesOnlyWhatAGuestMaySay) {
  // Diagnostics, engine door and gateway port are names the machine record does take. The record
  // that stops after idleSeconds lacks both onlyOnAc and minBatteryPercent, and the earlier one is
  // named.
  const ReadCase cases[] = {
      {"diagnostics is foreign", policy_with(R"("diagnostics":"off")"),
       "unknown field `diagnostics`, expected one of " + guest_names},
      {"engine door is foreign", policy_with(R"("engineDoor":false)"),
       "unknown field `engineDoor`, expected one of " + guest_names},
      {"gateway port is foreign", policy_with(R"("appGatewayPort":1)"),
       "unknown field `appGatewayPort`, expected one of " + guest_names},
      {"missing battery floor first of several",
       json_of(std::string(R"({"expectedTarget":)") + target_json +
               R"(,"expectedRevision":"r","enabled":true,"idleSeconds":1})"),
       "missing field `onlyOnAc`"},
      {"short array", Value::array({json_of(target_json), "r"}),
       "invalid length 2, expected struct GuestPolicyToggle with 13 elements"},
      {"budget negative", policy_with(R"("storageBudgetBytes":-5)"),
       "invalid value: integer `-5`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = agent::read_guest_policy_toggle(c.value);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.refusal);
  }
}

TEST(MembershipPolicyToggleReading, NamesTheRailsTheWordAndTheCeilings) {
  // storageBudgetBytes and mesh are read by both other records but not by this one. The
  // one-element array holds a good target, so it is refused for its length alone.
  const ReadCase cases[] = {
      {"storage budget is foreign", policy_with(R"("storageBudgetBytes":5)"),
       "unknown field `storageBudgetBytes`, expected one of " + membership_names},
      {"a guest consent is foreign", policy_with(R"("mesh":true)"),
       "unknown field `mesh`, expected one of " + membership_names},
      {"battery floor above a byte", with(policy_with(""), "minBatteryPercent", 256),
       "invalid value: integer `256`, expected u8"},
      {"short array", Value::array({json_of(target_json)}),
       "invalid length 1, expected struct MembershipPolicyToggle with 9 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = agent::read_membership_policy_toggle(c.value);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.refusal);
  }
}

// These readers give two layers: an outer result for a failed read and an inner optional for null.
// A caller has to look at both before using the record.
TEST(NestedReaders, NullGivesNothingAndRecordsReadByTheRules) {
  auto none = agent::read_share_ceilings_body(Value(nullptr));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // Each ceiling is optional, so an empty array is a present record with nothing set, and it
  // prints as {}. Null above gave no record at all.
  auto empty = agent::read_share_ceilings_body(Value::array());
  ASSERT_TRUE(empty.has_value());
  ASSERT_TRUE(empty->has_value());
  EXPECT_EQ(wf::json::compact(agent::share_ceilings_json(**empty)), "{}");
  auto text = agent::read_share_ceilings_body(Value("40"));
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "invalid type: string \"40\", expected struct ShareCeilingsBody");

  auto no_hours = agent::read_active_hours_body(Value(nullptr));
  ASSERT_TRUE(no_hours.has_value());
  EXPECT_FALSE(no_hours->has_value());
  // Position gives start, then end. A start later than the end, as in 22:00 to 06:00, is accepted.
  auto hours = agent::read_active_hours_body(json_of(R"(["22:00","06:00"])"));
  ASSERT_TRUE(hours.has_value() && hours->has_value());
  EXPECT_EQ((*hours)->start, "22:00");
  EXPECT_EQ((*hours)->end, "06:00");
}

// extra goes to policy_with, and body or refusal says how the case must end. The loops pick their
// branch by whether refusal is empty, so a case that should fail needs a text there.
struct BodyCase {
  std::string label;
  std::string extra;
  // The body's compact text; empty when `refusal` is expected instead.
  std::string body;
  std::string refusal;
};

// Compact text has its keys sorted, so callers may give members in any order. The expected text
// comes from the same printer as the body, so it is the spelled-out line in EveryRowInSortedOrder
// that pins the order itself.
std::string body_of(std::string_view members) {
  // Splices members into the rails at their sorted place by re-parsing.
  Value body = json_of("{" + rails_text + "}");
  if (!members.empty()) body.update(json_of("{" + std::string(members) + "}"));
  return wf::json::compact(body);
}

TEST(MachinePolicyBody, PutsEachGivenFieldAndChecksTheWords) {
  // Null ceilings leave the key out, while {} is sent on. In [40,null,60] the places are gpu, cpu,
  // ram and disk: cpu is dropped for its null, disk is not given, and gpu 40 and ram 60 remain.
  // Words are compared by exact case. When two are wrong, updates is reported before diagnostics
  // and diagnostics before inbound, the reverse of their sorted key order. The largest budget is
  // 2^64 - 1 and must come out exact, which a double could not hold.
  const BodyCase cases[] = {
      {"rails only", "", body_of(""), ""},
      {"empty ceilings reach the daemon as {}", R"("shareCeilings":{})",
       body_of(R"("shareCeilings":{})"), ""},
      {"null ceilings put no key", R"("shareCeilings":null)", body_of(""), ""},
      {"a null ceiling is left out", R"("shareCeilings":{"gpuPercent":40,"diskPercent":null})",
       body_of(R"("shareCeilings":{"gpuPercent":40})"), ""},
      {"array ceilings in declared order", R"("shareCeilings":[40,null,60])",
       body_of(R"("shareCeilings":{"gpuPercent":40,"ramPercent":60})"), ""},
      {"no tighter bound on a ceiling", R"("shareCeilings":{"cpuPercent":150})",
       body_of(R"("shareCeilings":{"cpuPercent":150})"), ""},
      {"hours as an array", R"("activeHours":["09:00","17:00"])",
       body_of(R"("activeHours":{"end":"17:00","start":"09:00"})"), ""},
      {"empty hours pass unchanged", R"("activeHours":{"start":"","end":""})",
       body_of(R"("activeHours":{"end":"","start":""})"), ""},
      {"null updates put no key", R"("updates":null)", body_of(""), ""},
      {"each word accepted", R"("updates":"notify","diagnostics":"ask",)"
                             R"("agentMessagingInbound":"my-devices")",
       body_of(R"("updates":"notify","diagnostics":"ask","agentMessagingInbound":"my-devices")"),
       ""},
      {"capital update word", R"("updates":"Auto")", "", std::string(agent::updates_word_refusal)},
      {"empty update word", R"("updates":"")", "", std::string(agent::updates_word_refusal)},
      {"diagnostics word", R"("diagnostics":"on")", "",
       std::string(agent::diagnostics_word_refusal)},
      {"inbound word", R"("agentMessagingInbound":"everyone")", "",
       std::string(agent::inbound_word_refusal)},
      {"updates checked before diagnostics", R"("diagnostics":"x","updates":"x")", "",
       std::string(agent::updates_word_refusal)},
      {"diagnostics checked before inbound", R"("agentMessagingInbound":"x","diagnostics":"x")",
       "", std::string(agent::diagnostics_word_refusal)},
      {"the largest storage budget", R"("storageBudgetBytes":18446744073709551615)",
       body_of(R"("storageBudgetBytes":18446744073709551615)"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto toggle = agent::read_policy_toggle(policy_with(c.extra));
    // Reading has to succeed even in the refusal cases, since the word checks belong to the body
    // function.
    ASSERT_TRUE(toggle.has_value()) << toggle.error();
    // The record is moved in and must not be used afterwards; the comparisons below look only at
    // the body.
    auto body = agent::machine_policy_body(std::move(*toggle));
    if (c.refusal.empty()) {
      ASSERT_TRUE(body.has_value()) << body.error();
      EXPECT_EQ(wf::json::compact(*body), c.body);
    } else {
      ASSERT_FALSE(body.has_value());
      EXPECT_EQ(body.error(), c.refusal);
    }
  }
}

TEST(MachinePolicyBody, EveryRowInSortedOrder) {
  // Members stand in declared order here. The values of the boolean consents alternate and the
  // ceilings run from 1 to 4, so two neighbours swapped by the reader or the writer would show.
  // The budget of 5000000000 does not fit in 32 bits, so a narrower integer on the way would
  // change it.
  const std::string all =
      R"("storageBudgetBytes":5000000000,"activeHours":{"start":"08:00","end":"18:00"},)"
      R"("agentAccess":true,"nativeJobs":false,"appConnections":true,"mesh":false,)"
      R"("awayHubAccess":true,"guestHubAccess":false,"engineDoor":true,"engineModels":false,)"
      R"("compatibilityPorts":true,"engineDoorLmStudio":false,"engineDoorOllama":true,)"
      R"("engineServe":false,"engineExternalInference":true,"teach":false,)"
      R"("appGatewayPort":8765,"updates":"auto","diagnostics":"off",)"
      R"("shareCeilings":{"gpuPercent":1,"cpuPercent":2,"ramPercent":3,"diskPercent":4},)"
      R"("agentMessagingSend":true,"agentMessagingInbound":"off")";
  auto toggle = agent::read_policy_toggle(policy_with(all));
  ASSERT_TRUE(toggle.has_value()) << toggle.error();
  auto body = agent::machine_policy_body(std::move(*toggle));
  ASSERT_TRUE(body.has_value()) << body.error();
  // A literal text rather than body_of, so key order and spacing are compared too. expectedTarget
  // does not appear; its hubUrl, nodeId and poolId do, as expectedIdentity.
  EXPECT_EQ(
      wf::json::compact(*body),
      R"({"activeHours":{"end":"18:00","start":"08:00"},"agentAccess":true,)"
      R"("agentMessagingInbound":"off","agentMessagingSend":true,"appConnections":true,)"
      R"("appGatewayPort":8765,"awayHubAccess":true,"compatibilityPorts":true,)"
      R"("diagnostics":"off","enabled":true,"engineDoor":true,"engineDoorLmStudio":false,)"
      R"("engineDoorOllama":true,"engineExternalInference":true,"engineModels":false,)"
      R"("engineServe":false,"expectedIdentity":{"hubUrl":"https://hub.test","nodeId":"node-1",)"
      R"("poolId":"pool-1"},"expectedRevision":"rev-1","guestHubAccess":false,)"
      R"("idleSeconds":300,"mesh":false,"minBatteryPercent":20,"nativeJobs":false,)"
      R"("onlyOnAc":false,"shareCeilings":{"cpuPercent":2,"diskPercent":4,"gpuPercent":1,)"
      R"("ramPercent":3},"storageBudgetBytes":5000000000,"teach":false,"updates":"auto"})");
}

TEST(GuestPolicyBody, CarriesTheGuestRowsOnly) {
  // A consent of false is sent as false, not left out. Hours of a and b pass, so their text is not
  // checked as a time. A wrong update word stops the whole body, even with a good mesh beside it.
  const BodyCase cases[] = {
      {"rails only", "", body_of(""), ""},
      {"every guest row",
       R"("activeHours":{"start":"a","end":"b"},"updates":"off","shareCeilings":{},)"
       R"("agentAccess":false,"nativeJobs":true,"mesh":false,"storageBudgetBytes":7)",
       body_of(R"("activeHours":{"end":"b","start":"a"},"updates":"off","shareCeilings":{},)"
               R"("agentAccess":false,"nativeJobs":true,"mesh":false,"storageBudgetBytes":7)"),
       ""},
      {"capital update word", R"("updates":"Notify","mesh":true)", "",
       std::string(agent::updates_word_refusal)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto toggle = agent::read_guest_policy_toggle(policy_with(c.extra));
    ASSERT_TRUE(toggle.has_value()) << toggle.error();
    auto body = agent::guest_policy_body(std::move(*toggle));
    if (c.refusal.empty()) {
      ASSERT_TRUE(body.has_value()) << body.error();
      EXPECT_EQ(wf::json::compact(*body), c.body);
    } else {
      ASSERT_FALSE(body.has_value());
      EXPECT_EQ(body.error(), c.refusal);
    }
  }
}

TEST(MembershipPolicyBody, CarriesRailsWordAndCeilings) {
  // The update word follows the same null and exact-case rules as in the machine body. Hours given
  // as an array come out with end before start, since the keys are sorted.
  const BodyCase cases[] = {
      {"rails only", "", body_of(""), ""},
      {"hours, word and ceilings",
       R"("activeHours":["1","2"],"updates":"notify","shareCeilings":{"ramPercent":9})",
       body_of(R"("activeHours":{"end":"2","start":"1"},"updates":"notify",)"
               R"("shareCeilings":{"ramPercent":9})"),
       ""},
      {"null word puts no key", R"("updates":null)", body_of(""), ""},
      {"capital update word", R"("updates":"Off")", "", std::string(agent::updates_word_refusal)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // As with the machine record, a wrong word such as Off must get through here and be stopped by
    // the next call.
    auto toggle = agent::read_membership_policy_toggle(policy_with(c.extra));
    ASSERT_TRUE(toggle.has_value()) << toggle.error();
    auto body = agent::membership_policy_body(std::move(*toggle));
    if (c.refusal.empty()) {
      ASSERT_TRUE(body.has_value()) << body.error();
      EXPECT_EQ(wf::json::compact(*body), c.body);
    } else {
      ASSERT_FALSE(body.has_value());
      EXPECT_EQ(body.error(), c.refusal);
    }
  }
}

}  // namespace
