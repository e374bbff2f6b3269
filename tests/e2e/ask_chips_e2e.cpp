// Asking a friend's pool from the Surface in the real wendlefax program, against the stand-in
// pool as scripts/try runs it: this machine joined a friend's pool (the application's own join
// command, whose activation brings the membership's daemon up) and turned its Use on, so the
// Ask form's pool chip offers that pool; it is chosen there, a question is typed, and the
// answer streams in from the friend's daemon through membership_ask. The walk goes by the
// names a screen reader hears; screenshots are kept under $WF_BUILD_DIR/test-artifacts/.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "agent/control_client.hpp"
#include "core/json_text.hpp"
#include "e2e_run.hpp"
#include "support/invoke_tool.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::eventually;

// A friend's pool of this run's own: the membership's socket lies in a directory every run of
// this user shares.
std::string fresh_pool() {
  std::random_device random;
  char text[40];
  std::snprintf(text, sizeof(text), "%08x-91b2-4f6d-8e0a-%08x%04x", random(), random(),
                random() & 0xffff);
  return text;
}

Value control(const fs::path& socket, Value request) {
  auto answer = wf::agent::control_request_at(socket, std::move(request), wf::agent::Timeout::secs(10));
  return answer ? *answer : Value(nullptr);
}

class AskChipsEndToEnd : public wf::test::PoolRun {
 protected:
  AskChipsEndToEnd() : PoolRun({.tools = true, .standin_agent = true}) {}

  // Joins a friend's pool through the application's own command and turns its Use on at the
  // membership's daemon; the membership's socket.
  fs::path join_and_use() {
    const std::string code = wf::test::join_code(fresh_pool());
    auto joined = wf::test::run_invoke({"guest_pool_join", wf::json::compact(Value{{"code", code}})});
    EXPECT_EQ(joined.status, 0) << joined.err;
    auto listed = wf::test::run_invoke({"memberships_list", "{}"});
    fs::path socket;
    if (!listed.lines.empty()) {
      auto parsed = wf::json::parse(listed.lines.front());
      for (const Value& row : parsed ? (*parsed)["ok"].value("memberships", Value::array()) : Value::array()) {
        if (row.value("citizenship", "") == "guest") socket = row.value("socketPath", "");
      }
    }
    EXPECT_FALSE(socket.empty()) << (joined.lines.empty() ? joined.err : joined.lines.front());
    if (socket.empty()) return socket;
    // Use on: the daemon's policy written back whole with agentAccess, as the Pools row does.
    const Value read = control(socket, wf::agent::control_request("policy-read"));
    Value policy = read.value("policy", Value::object());
    policy["expectedRevision"] = policy.value("revision", "");
    policy.erase("revision");
    policy["expectedIdentity"] = read.value("policyIdentity", Value::object());
    policy["agentAccess"] = true;
    Value write = wf::agent::control_request("policy-write");
    write["policy"] = std::move(policy);
    EXPECT_EQ(control(socket, std::move(write)).value("status", ""), "ok");
    return socket;
  }
};

TEST_F(AskChipsEndToEnd, AFriendsPoolChosenOnThePoolChipAnswersTheQuestion) {
  const fs::path membership = join_and_use();
  ASSERT_FALSE(membership.empty());
  auto app = start_app("page call control_status_membership");

  // The pool chip shows once the friend's daemon says its Use is on.
  ASSERT_TRUE(eventually([&] { return find("combo box", "Which pool answers") != nullptr; }))
      << everything_named();
  keep("ask-chips-pool-chip.png");

  // The chip is chosen by keyboard: its second choice is the friend's pool.
  wf::test::PageKeys keys(*input, *window, area);
  keys.take_keyboard();
  ASSERT_TRUE(keys.focus("Which pool answers", "combo box")) << everything_named();
  input->key("Down");
  keep("ask-chips-friend-chosen.png");

  // The question goes to the friend's daemon; its answer streams into the answer log.
  ASSERT_TRUE(keys.focus("Ask your pool", "entry")) << everything_named();
  input->type("who answers here");
  input->key("Return");
  ASSERT_TRUE(app->wait_for_output("page call membership_ask")) << app->output();
  ASSERT_TRUE(shows("A friend's stand-in pool has one small model, and it heard you ask"))
      << everything_named();
  ASSERT_TRUE(shows("pool · accepted")) << everything_named();
  EXPECT_TRUE(shows("answered · ")) << everything_named();
  EXPECT_TRUE(shows("from the membership's daemon")) << everything_named();
  EXPECT_TRUE(shows("pool/auto → ")) << everything_named();
  keep("ask-chips-friend-answered.png");
  EXPECT_EQ(app->output().find("page call home_ask"), std::string::npos);
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
