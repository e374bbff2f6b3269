// The policy target record: its JSON form, reading, identity and the two checks.

#include "config/policy_target.hpp"

#include <gtest/gtest.h>

namespace {

using namespace wf::policy_target;
using wf::json::Value;

// Pins down the policy target record on its own, with no files or daemon. One home target and one
// member target are the starting values; each case changes a copy and passes it to the reader, to
// verify, which compares an expected target with a rebuilt one, or to verify_receipt, which
// compares a target with a daemon's answer. The two kinds differ in one rule: a rebuilt home
// target without a node takes the expected node, and a member target does not. The values are
// positional, so their order must follow the field order of Target.
wf::policy_target::Target home_target(std::string node = "node-1") {
  return wf::policy_target::Target{
      std::move(node), "pool", "https://hub", "/s.sock", "/state", "fp", "home", "home", ""};
}
// Has all nine fields filled, so a case that empties or alters one field is refused for that field
// alone.
wf::policy_target::Target member_target(std::string node = "node-2") {
  return wf::policy_target::Target{std::move(node),       "pool", "https://hub", "/m.sock",
                                   "/m/identity.json",    "fp",   "guest-1",     "guest",
                                   "2026-01-01T00:00:00Z"};
}

// The single text for a failed verify, whichever field caused it.
const std::string changed = "Policy target changed or unavailable; refresh before applying";
// The single text for a failed receipt, whether the answer is malformed, negative or about another
// identity.
const std::string unconfirmed = "Policy target receipt was refused or unconfirmed";

TEST(PolicyTarget, SerialisesWithSortedKeys) {
  EXPECT_EQ(wf::json::compact(serialize_policy_target(member_target())),
            "{\"citizenship\":\"guest\",\"hubUrl\":\"https://hub\","
            "\"joinedAt\":\"2026-01-01T00:00:00Z\",\"membershipId\":\"guest-1\","
            "\"nodeId\":\"node-2\",\"poolId\":\"pool\",\"socketPath\":\"/m.sock\","
            "\"stateFingerprint\":\"fp\",\"statePath\":\"/m/identity.json\"}");
  // The identity is three of the nine fields. A daemon confirms these and is not asked about
  // paths, fingerprint or labels.
  EXPECT_EQ(wf::json::compact(member_target().identity()),
            "{\"hubUrl\":\"https://hub\",\"nodeId\":\"node-2\",\"poolId\":\"pool\"}");
}

TEST(PolicyTarget, HomeIsBothWordsExactly) {
  EXPECT_TRUE(home_target().is_home());
  wf::policy_target::Target capital = home_target();
  // The comparison is case-sensitive, so "Home" is an ordinary membership id.
  capital.membershipId = "Home";
  EXPECT_FALSE(capital.is_home());
  wf::policy_target::Target half = home_target();
  half.citizenship = "guest";
  EXPECT_FALSE(half.is_home());
}

TEST(PolicyTargetVerify, RebuiltHomeTargetTakesTheExpectedNode) {
  // The first argument is the expected target and the second the rebuilt one. Here the empty
  // rebuilt node becomes "node-1" before the comparison.
  EXPECT_TRUE(wf::policy_target::Target::verify(home_target(), home_target("")).has_value());
  // Two home targets without a node are equal and pass, so the need for a node has to be enforced
  // before a write.
  EXPECT_TRUE(wf::policy_target::Target::verify(home_target(""), home_target("")).has_value());
  // The node is taken over only when the rebuilt one is empty; "b" is kept and differs from "a".
  EXPECT_EQ(wf::policy_target::Target::verify(home_target("a"), home_target("b")).error(), changed);
  // Only a home target takes the node over.
  EXPECT_EQ(wf::policy_target::Target::verify(member_target(), member_target("")).error(), changed);
  // Equality is not enough for a membership: an empty node is refused even when both sides agree
  // on it.
  EXPECT_EQ(wf::policy_target::Target::verify(member_target(""), member_target("")).error(),
            changed);
  wf::policy_target::Target capital = home_target("");
  // With the capital letter this is no longer a home target, so its empty node is not filled from
  // "node-1" and the two differ.
  capital.membershipId = "Home";
  wf::policy_target::Target expected = home_target();
  expected.membershipId = "Home";
  EXPECT_EQ(wf::policy_target::Target::verify(expected, capital).error(), changed);
}

TEST(PolicyTargetVerify, NeedsEveryIdentifyingFieldAndEqualityOfAllNine) {
  // These fields must be filled. Each is emptied on both sides, so the targets stay equal and the
  // refusal can come only from the emptiness check.
  for (std::string wf::policy_target::Target::*field :
       {&wf::policy_target::Target::poolId, &wf::policy_target::Target::hubUrl,
        &wf::policy_target::Target::socketPath, &wf::policy_target::Target::statePath,
        &wf::policy_target::Target::stateFingerprint}) {
    wf::policy_target::Target empty = member_target();
    empty.*field = "";
    EXPECT_EQ(wf::policy_target::Target::verify(empty, empty).error(), changed);
  }
  // Here the targets are both filled and differ in one field, for example "fp" against "fpx". The
  // node, ninth of the fields, is covered by the cases above.
  for (std::string wf::policy_target::Target::*field :
       {&wf::policy_target::Target::poolId, &wf::policy_target::Target::hubUrl,
        &wf::policy_target::Target::socketPath, &wf::policy_target::Target::statePath,
        &wf::policy_target::Target::stateFingerprint, &wf::policy_target::Target::membershipId,
        &wf::policy_target::Target::citizenship, &wf::policy_target::Target::joinedAt}) {
    wf::policy_target::Target other = member_target();
    other.*field += "x";
    EXPECT_EQ(wf::policy_target::Target::verify(member_target(), other).error(), changed);
  }
  wf::policy_target::Target no_labels = member_target();
  // These three take part in the comparison but may be empty, as joinedAt is in a home target.
  no_labels.membershipId = no_labels.citizenship = no_labels.joinedAt = "";
  EXPECT_TRUE(wf::policy_target::Target::verify(no_labels, no_labels).has_value());
  EXPECT_TRUE(policy_targets_equal(copy_policy_target(member_target()), member_target()));
}

TEST(PolicyTargetReceipt, ConfirmsOnlyTheExactIdentity) {
  Value good{{"status", "ok"}, {"policyIdentity", member_target().identity()}};
  EXPECT_TRUE(wf::policy_target::Target::verify_receipt(member_target(), good).has_value());

  Value extra = good;
  // The identity must match as a whole object, so an additional key is refused even though the
  // three known values are right.
  extra["policyIdentity"]["fourth"] = "x";
  Value other_node = good;
  other_node["policyIdentity"]["nodeId"] = "someone";
  Value shouting = good;
  shouting["status"] = "OK";
  Value without = Value{{"status", "ok"}};
  Value as_text = good;
  // The same identity as JSON text inside a string is not parsed, so it does not count as a match.
  as_text["policyIdentity"] = wf::json::compact(member_target().identity());
  // The last answer wraps a good one in an array, which is refused because its fields are not
  // looked for inside.
  for (const Value& answer :
       {extra, other_node, shouting, without, as_text, Value::array({good})}) {
    EXPECT_EQ(wf::policy_target::Target::verify_receipt(member_target(), answer).error(),
              unconfirmed)
        << answer.dump();
  }
  // A target without a node is never confirmed, even by a matching answer.
  Value empty_node{{"status", "ok"}, {"policyIdentity", home_target("").identity()}};
  EXPECT_EQ(wf::policy_target::Target::verify_receipt(home_target(""), empty_node).error(),
            unconfirmed);
}

TEST(PolicyTargetReader, ArrayEqualsObjectAndForeignKeysAreRefused) {
  // The array form has no keys, so each value is placed by position, in the field order of Target.
  Value array = Value::array({"node-2", "pool", "https://hub", "/m.sock", "/m/identity.json", "fp",
                              "guest-1", "guest", "2026-01-01T00:00:00Z"});
  auto from_array = read_policy_target_value(array);
  auto from_object = deserialize_policy_target(serialize_policy_target(member_target()));
  ASSERT_TRUE(from_array && from_object);
  EXPECT_TRUE(policy_targets_equal(*from_array, *from_object));

  Value extra = serialize_policy_target(member_target());
  // A foreign key is an error, not ignored, and the message lists the accepted names in field
  // order, not sorted.
  extra["caPath"] = "/ca";
  EXPECT_EQ(read_policy_target_value(extra).error(),
            "unknown field `caPath`, expected one of `nodeId`, `poolId`, `hubUrl`, `socketPath`, "
            "`statePath`, `stateFingerprint`, `membershipId`, `citizenship`, `joinedAt`");
  Value null_field = serialize_policy_target(member_target());
  // Null is not read as an empty string, even for a field that may be empty.
  null_field["joinedAt"] = nullptr;
  EXPECT_EQ(read_policy_target_value(null_field).error(), "invalid type: null, expected a string");
  // Dropping the last entry leaves eight, and the error reports that count instead of naming the
  // missing field.
  array.erase(array.size() - 1);
  EXPECT_EQ(read_policy_target_value(array).error(),
            "invalid length 8, expected struct Target with 9 elements");
  EXPECT_EQ(read_policy_target_value(Value(true)).error(),
            "invalid type: boolean `true`, expected struct Target");
}

}  // namespace
