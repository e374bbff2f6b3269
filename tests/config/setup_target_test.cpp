// The setup target: how this machine's target is built from files in a temporary home, its
// exact JSON text, each refusal, the hub URL choice, the two checks and the reader.

#include "config/setup_target.hpp"

#include <gtest/gtest.h>

#include "target_home.hpp"

namespace {

using namespace wf::setup_target;
using wf::json::Value;
using wf::test::empty_object_sha256;

// Covers the setup target, from the files and environment it is built from to the checks made on
// it. The fixture gives each test a fresh temporary home; a test arranges the app configuration,
// identity state and sometimes a pool record there, then calls home_setup_target. The later cases
// need no files: they give the hub URL choice, verify, verify_status and the reader values made in
// memory. Refusals are compared by their full text, so changing a message means changing it here
// too.
class SetupTarget : public ::testing::Test {
 protected:
  wf::test::TargetHome t;
};

TEST_F(SetupTarget, BuiltTargetSerialisesToOneFixedText) {
  // Supplies the app configuration and an identity state of "{}", which is why the fingerprint
  // below is that of an empty object.
  t.joined("node-1");
  auto target = home_setup_target();
  ASSERT_TRUE(target.has_value()) << target.error();
  // Keys come out sorted, not in field order, so the text does not depend on how Target is
  // declared.
  EXPECT_EQ(wf::json::compact(serialize_setup_target(*target)),
            "{\"activateTool\":\"/usr/lib/wendlefax/tools/Activate-Wendlefax.sh\","
            "\"caPath\":\"/etc/wf/ca.pem\","
            "\"deactivateTool\":\"/usr/lib/wendlefax/tools/Deactivate-Wendlefax.sh\","
            "\"hubUrl\":\"https://hub.test:7443\",\"nodeId\":\"node-1\",\"poolId\":\"pool-7\","
            "\"socketPath\":\"" +
                t.socket().string() +
                "\","
                "\"stateFingerprint\":\"" +
                std::string(empty_object_sha256) +
                "\","
                "\"statePath\":\"" +
                t.state_path().string() + "\"}");
  // Built twice from the same files, the text is the same.
  EXPECT_EQ(serialize_setup_target(*home_setup_target()), serialize_setup_target(*target));
}

TEST_F(SetupTarget, CaPathFallsBackToTheJoinOutputAndNodeMayBeEmpty) {
  // The fragment starts with a comma because it is added to members that the helper writes itself.
  // It names no CA path, which brings in the fallback.
  t.app_config(",\"hubUrl\":\"https://hub.test\",\"poolId\":\"p\"");
  t.identity("{}");
  auto target = home_setup_target();
  ASSERT_TRUE(target.has_value()) << target.error();
  EXPECT_EQ(target->caPath, (t.personal() / "config" / "hub-ca.pem").string());
  EXPECT_EQ(target->nodeId, "");
  // A target compared with itself still has to pass the check for empty fields, so this shows that
  // nodeId is exempt from it.
  EXPECT_TRUE(wf::setup_target::Target::verify(*target, *target).has_value());
}

// One row of the refusal table: the name becomes the test's name, arrange prepares the home, and
// error is the exact text expected.
struct Refusal {
  const char* name;
  // Runs on the fixture's own TargetHome before the target is built, so each row starts from a
  // fresh home and cannot affect another.
  std::function<void(wf::test::TargetHome&)> arrange;
  std::string error;
};

class Refused : public SetupTarget, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, WithItsOwnText) {
  GetParam().arrange(t);
  auto target = home_setup_target();
  // On an unexpected success the target that was built is printed, which shows what the builder
  // accepted.
  ASSERT_FALSE(target.has_value()) << wf::json::compact(serialize_setup_target(*target));
  EXPECT_EQ(target.error(), GetParam().error);
}

// Shared by a missing, oversized, malformed or non-object identity state, so the text does not say
// which of these it was.
const std::string unavailable = "Identity state unavailable";
const std::string join_first =
    "join or create a pool first: activation needs the hub URL the join or the pool's creation "
    "recorded";
// Also the answer for a required field that is empty, although nothing has changed in that case.
const std::string setup_changed = "This machine's setup target changed; refresh before applying";

// Apart from the state under test, each row keeps the other inputs usable, so the expected text
// belongs to one cause. The row names are used as test names and must stay unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(Refusal{"no_configuration", [](auto& h) { h.identity("{}"); },
                              "This machine's settings are unavailable"},
                      Refusal{"foreign_configuration",
                              [](auto& h) {
                                // Valid JSON, but with a schema tag that is not the expected one.
                                // It gives the same refusal as having no configuration at all.
                                h.write(h.personal() / "config" / "app.json",
                                        "{\"schemaVersion\":\"x\"}");
                                h.identity("{}");
                              },
                              "This machine's settings are unavailable"},
                      Refusal{"no_identity_state",
                              [](auto& h) {
                                h.joined("n");
                                // Done after joined, which creates the file, so that the
                                // configuration stays in place and only the state is gone.
                                std::filesystem::remove(h.state_path());
                              },
                              unavailable},
                      Refusal{"identity_state_of_1025_bytes",
                              [](auto& h) {
                                h.joined("n");
                                // Two bytes of JSON and 1023 spaces make 1025, one over the bound.
                                // The content would parse, so the size alone causes the refusal.
                                h.identity("{}" + std::string(1023, ' '));
                              },
                              unavailable},
                      Refusal{"identity_state_an_array",
                              [](auto& h) {
                                h.joined("n");
                                // Valid JSON is not enough: the state has to be an object, so an
                                // array and the plain string in the next row are refused.
                                h.identity("[]");
                              },
                              unavailable},
                      Refusal{"identity_state_a_string",
                              [](auto& h) {
                                h.joined("n");
                                h.identity("\"id\"");
                              },
                              unavailable},
                      Refusal{"identity_state_not_json",
                              [](auto& h) {
                                h.joined("n");
                                h.identity("{");
                              },
                              unavailable},
                      Refusal{"identity_state_a_directory",
                              [](auto& h) {
                                h.joined("n");
                                // The file has to go first, because a directory cannot be created
                                // at a path that a regular file occupies.
                                std::filesystem::remove(h.state_path());
                                std::filesystem::create_directories(h.state_path());
                              },
                              unavailable},
                      Refusal{"no_hub_and_no_pool",
                              [](auto& h) {
                                // With no hub URL in the configuration and no pool record, the
                                // choice of hub has nothing to return and its own text comes
                                // through.
                                h.app_config("");
                                h.identity("{}");
                              },
                              join_first},
                      Refusal{"hub_without_pool",
                              [](auto& h) {
                                // The hub is found here, so the builder gets past that step and
                                // stops at the missing pool id.
                                h.app_config(",\"hubUrl\":\"https://h\"");
                                h.identity("{}");
                              },
                              "Pool identity unavailable"},
                      Refusal{"empty_pool",
                              [](auto& h) {
                                // An empty pool id counts as present, so it is not "Pool identity
                                // unavailable". It is refused with the text that verify gives for
                                // an empty field.
                                h.app_config(",\"hubUrl\":\"https://h\",\"poolId\":\"\"");
                                h.identity("{}");
                              },
                              setup_changed},
                      Refusal{"empty_hub",
                              [](auto& h) {
                                // In the same way, an empty hub URL counts as configured and does
                                // not lead to the advice to join a pool.
                                h.app_config(",\"hubUrl\":\"\",\"poolId\":\"p\"");
                                h.identity("{}");
                              },
                              setup_changed},
                      Refusal{"empty_activation_tool",
                              [](auto& h) {
                                h.joined("n");
                                // A variable set to nothing still counts as set. It replaces the
                                // default tool path with an empty one, which is then refused.
                                h.home.set_env("ZELPH_TRAY_ACTIVATE_TOOL", "");
                              },
                              setup_changed}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SetupTarget, IdentityStateOfExactly1024BytesIsAccepted) {
  t.joined("n");
  // Two bytes and 1022 spaces make exactly 1024, the largest size accepted; the table above
  // refuses 1025.
  t.identity("{}" + std::string(1022, ' '));
  EXPECT_TRUE(home_setup_target().has_value());
}

TEST_F(SetupTarget, SymbolicLinkToTheStateIsFollowedAndFingerprinted) {
  t.joined("n");
  // The link needs the path to itself, since creating one fails where a file already exists.
  std::filesystem::remove(t.state_path());
  t.write(t.home.root() / "real-identity.json", "{}");
  std::filesystem::create_symlink(t.home.root() / "real-identity.json", t.state_path());
  // The fingerprint is that of the bytes in the file the link points to, not of the link or its
  // path.
  EXPECT_EQ(home_setup_target()->stateFingerprint, empty_object_sha256);
}

TEST_F(SetupTarget, EveryByteOfTheStateCountsInTheFingerprint) {
  t.joined("n");
  auto before = home_setup_target();
  // The added newline leaves the JSON value the same but not the bytes, and the fingerprint is
  // taken over the bytes.
  t.identity("{}\n");
  auto after = home_setup_target();
  ASSERT_TRUE(before && after);
  EXPECT_NE(before->stateFingerprint, after->stateFingerprint);
  // A rewrite that changes only whitespace is therefore enough to make an earlier target out of
  // date.
  EXPECT_FALSE(wf::setup_target::Target::verify(*before, *after).has_value());
}

TEST_F(SetupTarget, PoolRecordHubServesOnlyItsOwnPool) {
  t.joined("n");
  // The configuration from joined names pool-7 as well, so the two pools match and the record's
  // URL wins over the configured one.
  t.pool_record("https://created.example", "pool-7");
  EXPECT_EQ(home_setup_target()->hubUrl, "https://created.example");
  // With another pool in the record its URL is passed over, and the configured hub is used without
  // an error.
  t.pool_record("https://created.example", "pool-other");
  EXPECT_EQ(home_setup_target()->hubUrl, "https://hub.test:7443");
}

// One row of the hub choice. An absent source differs from a source that has a URL but no pool, so
// both levels are optional.
struct HubCase {
  const char* name;
  std::optional<HubWithPool> record;
  std::optional<HubWithPool> configured;
  std::string expected;  // the URL, or the error text
};

class HubChoice : public ::testing::TestWithParam<HubCase> {};

TEST_P(HubChoice, FollowsTheTable) {
  auto url = activation_hub_url(GetParam().record, GetParam().configured);
  // URL and error share one expected string. In this table the only error text is the advice to
  // join, which cannot be mistaken for "C" or "R".
  EXPECT_EQ(url ? *url : url.error(), GetParam().expected);
}

// With one source, that one is used. With both, the record wins if the pools are equal or the
// configured hub has no pool; otherwise the configured hub wins. Pools compare case-sensitively,
// so "p" and "P" differ and give "C".
INSTANTIATE_TEST_SUITE_P(
    Cases, HubChoice,
    ::testing::Values(HubCase{"neither", std::nullopt, std::nullopt, join_first},
                      HubCase{"configured_only", std::nullopt, HubWithPool{"C", "p"}, "C"},
                      HubCase{"record_only", HubWithPool{"R", "p"}, std::nullopt, "R"},
                      HubCase{"configured_without_pool", HubWithPool{"R", "p"},
                              HubWithPool{"C", std::nullopt}, "R"},
                      HubCase{"record_without_pool", HubWithPool{"R", std::nullopt},
                              HubWithPool{"C", "p"}, "C"},
                      HubCase{"pools_differ", HubWithPool{"R", "p"}, HubWithPool{"C", "P"}, "C"},
                      HubCase{"pools_equal", HubWithPool{"R", "p"}, HubWithPool{"C", "p"}, "R"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The nine values are all different, so a reader or writer that swapped two fields would be
// noticed. They follow the field order of Target.
wf::setup_target::Target full() {
  return wf::setup_target::Target{"node", "pool", "hub", "sock", "state",
                                  "fp",   "ca",   "act", "deact"};
}

TEST(SetupTargetVerify, PassesOnlyForEqualFilledTargets) {
  EXPECT_TRUE(wf::setup_target::Target::verify(full(), full()).has_value());
  wf::setup_target::Target no_node = full();
  no_node.nodeId.clear();
  // The node may be empty as long as both sides agree on it.
  EXPECT_TRUE(wf::setup_target::Target::verify(no_node, no_node).has_value());
  // An empty node does not stand for an unknown one here: against "node" it is a difference and is
  // refused.
  EXPECT_EQ(wf::setup_target::Target::verify(no_node, full()).error(), setup_changed);
  // Each of the eight other fields, emptied on both sides or changed on one.
  for (std::string wf::setup_target::Target::*field :
       {&wf::setup_target::Target::poolId, &wf::setup_target::Target::hubUrl,
        &wf::setup_target::Target::socketPath, &wf::setup_target::Target::statePath,
        &wf::setup_target::Target::stateFingerprint, &wf::setup_target::Target::caPath,
        &wf::setup_target::Target::activateTool, &wf::setup_target::Target::deactivateTool}) {
    wf::setup_target::Target empty = full();
    empty.*field = "";
    EXPECT_EQ(wf::setup_target::Target::verify(empty, empty).error(), setup_changed);
    wf::setup_target::Target other = full();
    other.*field += "x";
    EXPECT_EQ(wf::setup_target::Target::verify(full(), other).error(), setup_changed);
  }
}

TEST(SetupTargetVerify, StatusMustConfirmTheNode) {
  const std::string refused = "The daemon did not confirm this machine's identity";
  EXPECT_TRUE(
      wf::setup_target::Target::verify_status("n1", Value{{"status", "ok"}, {"nodeId", "n1"}})
          .has_value());
  // When no node is expected yet, a status of "ok" with a node that is not empty is accepted,
  // whatever that node is.
  EXPECT_TRUE(
      wf::setup_target::Target::verify_status("", Value{{"status", "ok"}, {"nodeId", "any"}})
          .has_value());
  // Each answer misses in one way: status in capitals, an empty, absent, different or numeric
  // node, a refusal that names the right node, and an array in place of an object.
  for (const Value& answer :
       {Value{{"status", "OK"}, {"nodeId", "n1"}}, Value{{"status", "ok"}, {"nodeId", ""}},
        Value{{"status", "ok"}}, Value{{"status", "ok"}, {"nodeId", "n2"}},
        Value{{"status", "refused"}, {"nodeId", "n1"}}, Value{{"status", "ok"}, {"nodeId", 1}},
        Value::array({"ok"})}) {
    EXPECT_EQ(wf::setup_target::Target::verify_status("n1", answer).error(), refused)
        << answer.dump();
  }
  // Both nodes are empty and so equal, yet this is refused: the daemon has to name a node before
  // it confirms anything.
  EXPECT_EQ(
      wf::setup_target::Target::verify_status("", Value{{"status", "ok"}, {"nodeId", ""}}).error(),
      refused);
}

TEST(SetupTargetReader, AcceptsTheObjectAndTheArrayForm) {
  Value object = serialize_setup_target(full());
  // Positions stand for the field names, in the same order as full().
  Value array = Value::array({"node", "pool", "hub", "sock", "state", "fp", "ca", "act", "deact"});
  auto a = read_setup_target_value(object);
  auto b = read_setup_target_value(array);
  ASSERT_TRUE(a && b);
  // Writing each result back must give the original object, which checks all nine fields at once
  // for both forms.
  EXPECT_EQ(serialize_setup_target(*a), object);
  EXPECT_EQ(serialize_setup_target(*b), object);
}

TEST(SetupTargetReader, RefusesWithTheReadersWords) {
  Value extra = serialize_setup_target(full());
  extra["colour"] = "red";
  Value null_node = serialize_setup_target(full());
  // Null is refused although an empty node is allowed; "no node" has to be written as an empty
  // string.
  null_node["nodeId"] = nullptr;
  Value missing = serialize_setup_target(full());
  // A missing key is an error that names the field. It is not filled with an empty string.
  missing.erase("caPath");
  // Too few and too many entries are worded differently: eight gives the expected count of nine,
  // and ten asks for fewer elements.
  Value eight = Value::array({"a", "b", "c", "d", "e", "f", "g", "h"});
  Value ten = Value::array({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
  // The length is right, so the reader gets as far as the ninth entry and refuses it for its type;
  // the number is not turned into text.
  Value not_text = Value::array({"a", "b", "c", "d", "e", "f", "g", "h", 9});
  const std::vector<std::pair<Value, std::string>> cases = {
      {extra,
       "unknown field `colour`, expected one of `nodeId`, `poolId`, `hubUrl`, `socketPath`, "
       "`statePath`, `stateFingerprint`, `caPath`, `activateTool`, `deactivateTool`"},
      {null_node, "invalid type: null, expected a string"},
      {missing, "missing field `caPath`"},
      {eight, "invalid length 8, expected struct Target with 9 elements"},
      {ten, "invalid length 10, expected fewer elements in array"},
      {not_text, "invalid type: integer `9`, expected a string"},
      {Value("target"), "invalid type: string \"target\", expected struct Target"},
  };
  // The value is printed if a read succeeds unexpectedly, since the cases share one loop and would
  // otherwise be hard to tell apart.
  for (const auto& [value, error] : cases) {
    auto read = read_setup_target_value(value);
    ASSERT_FALSE(read.has_value()) << value.dump();
    EXPECT_EQ(read.error(), error);
  }
}

}  // namespace
