// A friend's pool in the stand-in pool: the guest join through the application's own command
// (wendlefax-invoke), whose activation brings the membership's daemon up on its socket; an ask
// through that membership is answered by the friend's daemon, not this machine's; the leave
// takes the daemon down, and so does the end of the stand-in pool itself.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "agent/control_client.hpp"
#include "core/json_text.hpp"
#include "standin_run.hpp"
#include "support/join_code.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::join_code;

// Whether the check comes true within the limit (a safety net, not a measure).
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return check();
}

// A friend's pool of its own for each test: the membership's socket lies in a directory
// shared by the user's runs.
std::string fresh_pool() {
  std::random_device random;
  char text[40];
  std::snprintf(text, sizeof(text), "%08x-91b2-4f6d-8e0a-%08x%04x", random(), random(),
                random() & 0xffff);
  return text;
}

class StandinMembershipTest : public wf::test::StandinPoolFixture {
 protected:
  void SetUp() override {
    root = fs::canonical(home.root());
    fs::create_directories(root / "tools");
    for (const char* verb : {"activate", "deactivate"}) {
      std::ofstream(root / "tools" / (std::string(verb) + ".sh"))
          << "#!/bin/sh\nexec \"" << standin.string() << "\" " << verb << " \"$@\"\n";
    }
    home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", standin.string());
    home.set_env("ZELPH_TRAY_ACTIVATE_TOOL", (root / "tools" / "activate.sh").string());
    home.set_env("ZELPH_TRAY_DEACTIVATE_TOOL", (root / "tools" / "deactivate.sh").string());
    start_pool();
  }

  // The command's answer under "ok", or the test fails with what it said.
  Value invoke(const std::string& command, const Value& args) {
    const Value answer = wf::test::invoke(command, args);
    if (!answer.is_object() || !answer.contains("ok")) {
      ADD_FAILURE() << command << ": " << answer.dump();
      return nullptr;
    }
    return answer["ok"];
  }

  // Joins a fresh friend's pool; the membership's id and its socket.
  std::pair<std::string, fs::path> join() {
    const std::string friends = fresh_pool();
    const Value joined = invoke("guest_pool_join", {{"code", join_code(friends)}, {"label", nullptr}});
    const Value listed = invoke("memberships_list", Value::object());
    for (const Value& row : listed.value("memberships", Value::array())) {
      if (row.value("citizenship", "") == "guest") {
        return {row.value("id", ""), fs::path(row.value("socketPath", ""))};
      }
    }
    ADD_FAILURE() << "no guest membership listed after the join: " << joined.dump() << " "
                  << listed.dump();
    return {};
  }

  static bool answers(const fs::path& at) {
    return static_cast<bool>(
        wf::agent::control_request_at(at, wf::agent::control_request("status"), wf::agent::Timeout::secs(5)));
  }

  fs::path root;
};

TEST_F(StandinMembershipTest, AnAskThroughAJoinedFriendsPoolIsAnsweredByItsOwnDaemon) {
  const auto [id, at] = join();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(answers(at)) << "no daemon at " << at;
  // The friend's daemon is a node of its own, and Use starts off there.
  auto status = wf::agent::control_request_at(at, wf::agent::control_request("status"),
                                              wf::agent::Timeout::secs(5));
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["policy"]["agentAccess"], false);
  EXPECT_NE((*status)["nodeId"], "3f6c2a10-7b4e-4d8a-9c1e-5a2b7d9e0f14");

  const Value answer = invoke(
      "membership_ask", {{"askId", "a-1"}, {"id", id}, {"prompt", "who answers?"}, {"maxTokens", 64}});
  EXPECT_EQ(answer["refused"], false) << answer.dump();
  EXPECT_EQ(answer["membershipId"], id);
  EXPECT_EQ(answer["finishReason"], "stop");
  const std::string text = answer.value("text", "");
  EXPECT_EQ(text.rfind("A friend's stand-in pool has one small model", 0), 0u) << text;
  EXPECT_NE(text.find("who answers?"), std::string::npos) << text;

  // A Home ask still goes to this machine's own daemon.
  const Value home_answer = invoke("home_ask", {{"askId", "a-2"},
                                                {"prompt", "and here?"},
                                                {"maxTokens", 64},
                                                {"collections", Value::array()},
                                                {"modelDigest", nullptr}});
  EXPECT_EQ(home_answer.value("text", "").rfind("The stand-in pool has", 0), 0u) << home_answer.dump();

  // The leave takes the membership's daemon down with its socket.
  invoke("guest_pool_leave", {{"id", id}});
  EXPECT_TRUE(eventually([&] { return !fs::exists(at); }, 10s)) << at;
}

TEST_F(StandinMembershipTest, TheFriendsDaemonEndsWithTheStandinPool) {
  const auto [id, at] = join();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(answers(at));
  pool->terminate();
  EXPECT_TRUE(eventually([&] { return !fs::exists(at); }, 10s)) << at;
  EXPECT_FALSE(answers(at));
}

}  // namespace
