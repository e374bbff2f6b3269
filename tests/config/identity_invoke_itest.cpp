// app_identity and hub_pool_record through the wendlefax-invoke program of this build, in a
// temporary home: what another program reading the snapshot gets.

#include <gtest/gtest.h>

#include "config/setup_target.hpp"
#include "support/invoke_tool.hpp"
#include "target_home.hpp"

namespace {

using wf::json::Value;

// Runs the command-line program as a child process and parses the one line it must print, so the
// tests see the answer as another program would. A nonzero exit status, extra output or invalid
// JSON fails the test and shows what the child printed. The tests prepare files in a temporary
// home first, and the child reads them through its inherited environment.
Value only_answer(const std::vector<std::string>& args) {
  auto run = wf::test::run_invoke(args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines.size(), 1u) << run.err;
  if (run.lines.size() != 1) return Value();
  auto parsed = wf::json::parse(run.lines[0]);
  EXPECT_TRUE(parsed.has_value()) << run.lines[0];
  return parsed.value_or(Value());
}

class IdentityThroughInvoke : public ::testing::Test {
 protected:
  wf::test::TargetHome t;
};

TEST_F(IdentityThroughInvoke, FreshHomeAnswersNotJoinedAndNoPool) {
  Value identity = only_answer({"app_identity", "{}"});
  ASSERT_TRUE(identity.contains("ok")) << identity.dump();
  EXPECT_EQ(identity["ok"]["trust"]["tier"], "not-joined");
  EXPECT_EQ(identity["ok"]["setupTarget"], nullptr);
  EXPECT_EQ(identity["ok"]["statePath"], t.state_path().string());
  // A machine without a pool record answers successfully with isHub false, and the pool's other
  // keys are left out.
  EXPECT_EQ(only_answer({"hub_pool_record", "{}"}), (Value{{"ok", {{"isHub", false}}}}));
}

TEST_F(IdentityThroughInvoke, MachineThatCreatedItsPool) {
  t.joined("node-1");
  // The keyring sits beside the state file, which adds read-capable to the tier.
  t.write(t.state_path().parent_path() / "pool-keyring.json", "k");
  t.pool_record("https://created.example:8443", "pool-7");
  Value identity = only_answer({"app_identity", "{}"});
  ASSERT_TRUE(identity.contains("ok")) << identity.dump();
  // The child computed the same target this process does from the same files.
  EXPECT_EQ(identity["ok"]["setupTarget"], wf::setup_target::serialize_setup_target(
                                               wf::setup_target::home_setup_target().value()));
  // The address comes from the pool record written above, ahead of the one in the joined
  // configuration.
  EXPECT_EQ(identity["ok"]["setupTarget"]["hubUrl"], "https://created.example:8443");
  EXPECT_EQ(identity["ok"]["policyTarget"]["membershipId"], "home");
  EXPECT_EQ(identity["ok"]["trust"]["tier"], "read-capable · contribute-capable");

  Value record = only_answer({"hub_pool_record", "{}"});
  // Fields that the record does not hold are reported as null instead of being omitted.
  EXPECT_EQ(record, (Value{{"ok",
                            {{"controlPlaneUrl", "https://created.example:8443"},
                             {"createdAt", nullptr},
                             {"hubHome", "/srv/hub"},
                             {"hubPort", nullptr},
                             {"isHub", true},
                             {"poolId", "pool-7"},
                             {"postgresPort", nullptr}}}}));
}

}  // namespace
