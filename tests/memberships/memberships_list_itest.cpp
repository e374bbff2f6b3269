// The memberships list against membership daemons on their own sockets (fake daemons that answer,
// refuse, stay silent, answer garbage, or are not there), and the plaintext notice recorded in the
// registry file.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "memberships/commands.hpp"
#include "memberships/listing.hpp"
#include "support/daemon_kit.hpp"
#include "support/fake_agent.hpp"
#include "support/membership_kit.hpp"
#include "support/table_command.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wf::memberships;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::FakeAgent;

wf::Result<Value> run(std::string_view name, const Value& args = Value::object()) {
  return wf::test::run_table_command(memberships_commands(), name, args);
}

std::vector<std::string> ids_of(const Value& list) {
  std::vector<std::string> out;
  for (const auto& row : list.at("memberships")) out.push_back(row.at("id").get<std::string>());
  return out;
}

class MembershipsList : public ::testing::Test {
 protected:
  wf::test::MembershipHome m;
};

TEST_F(MembershipsList, EveryMembershipIsListedInRegistryOrderWithWhetherItsDaemonAnswered) {
  FakeAgent answering(m.socket_for("guest-1"));
  answering.on("status", AgentAnswer::ok({{"nodeId", "g1"}}));
  FakeAgent silent(m.socket_for("public"));
  silent.on("status", AgentAnswer::silence());
  FakeAgent refusing(m.socket_for("guest-2"));
  refusing.on("status", AgentAnswer::refused("policy_unreadable"));
  FakeAgent garbling(m.socket_for("guest-4"));
  garbling.on("status", AgentAnswer::line("the daemon is starting"));
  for (auto [id, citizenship] :
       std::vector<std::pair<const char*, const char*>>{{"guest-1", "guest"},
                                                        {"public", "worker"},
                                                        {"guest-2", "guest"},
                                                        {"guest-3", "guest"},
                                                        {"guest-4", "guest"}}) {
    m.record(m.entry(id, citizenship));
  }

  wf::test::RecordingLink link;
  link.cut_waits_to(std::chrono::milliseconds(300));
  const Value list = memberships_list(link.link());

  EXPECT_EQ(list.at("schemaVersion"), "zelph.memberships/1");
  EXPECT_EQ(ids_of(list),
            (std::vector<std::string>{"guest-1", "public", "guest-2", "guest-3", "guest-4"}));
  std::vector<bool> reachable;
  for (const auto& row : list.at("memberships"))
    reachable.push_back(row.at("reachable").get<bool>());
  // A refusal is an answer; silence, no socket and a line that is not JSON are not.
  EXPECT_EQ(reachable, (std::vector<bool>{true, false, true, false, false}));

  auto asks = link.asks();
  ASSERT_EQ(asks.size(), 5u);
  for (std::size_t i = 0; i < asks.size(); ++i) {
    EXPECT_EQ(asks[i].verb, "status");
    EXPECT_EQ(asks[i].timeout.seconds, 2u);
    EXPECT_EQ(asks[i].socket, list.at("memberships")[i].at("socketPath").get<std::string>());
  }
  ASSERT_EQ(answering.requests().size(), 1u);
  EXPECT_EQ(answering.requests()[0].parsed,
            (Value{{"schemaVersion", "zelph.agent-control/1"}, {"verb", "status"}}));
}

TEST_F(MembershipsList, ARowHoldsTheEntrysKeysAndNeverTheDaemonsAnswer) {
  FakeAgent daemon(m.socket_for("guest-1"));
  daemon.on("status", AgentAnswer::ok({{"policy", {{"enabled", true}}}}));
  auto guest = m.entry("guest-1", "guest");
  guest.joinedNodeId = "node-g1";
  guest.guestProfile = GuestProfileView{GuestTiersView{true, true, false, false}, std::nullopt};
  m.record(guest);
  m.record(m.entry("public", "worker"));

  auto list = run("memberships_list");
  ASSERT_TRUE(list.has_value()) << list.error();
  const Value& row = list->at("memberships")[0];
  EXPECT_EQ(row, (Value{{"id", "guest-1"},
                        {"citizenship", "guest"},
                        {"label", "guest-1's pool"},
                        {"hubUrl", "https://guest-1.example:8443"},
                        {"socketPath", guest.socketPath},
                        {"stateRoot", guest.stateRoot},
                        {"joinedAt", "2026-12-14T21:34:39Z"},
                        {"joinedNodeId", "node-g1"},
                        {"guestProfile",
                         {{"tiers",
                           {{"native", false},
                            {"serving", false},
                            {"shardHosting", true},
                            {"wasmBatch", true}}}}},
                        {"reachable", true},
                        {"launchAgentPath", (m.home.home() / ".config/systemd/user" /
                                             "wendlefax-agent-guest-1.service")
                                                .string()}}));
  const Value& worker = list->at("memberships")[1];
  for (const char* absent :
       {"caPath", "joinedNodeId", "plaintextNoticeAcceptedAt", "guestProfile"}) {
    EXPECT_FALSE(worker.contains(absent)) << absent;
  }
  EXPECT_EQ(worker.at("reachable"), false);

  m.home.unset_env("HOME");
  list = run("memberships_list");
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->at("memberships")[0].at("launchAgentPath").is_null());
}

TEST_F(MembershipsList, ARegistryThatCannotBeReadListsNoMemberships) {
  const Value empty{{"memberships", Value::array()}, {"schemaVersion", "zelph.memberships/1"}};
  EXPECT_EQ(run("memberships_list"), empty) << "no registry file";
  fs::create_directories(m.registry_file().parent_path());
  wf::test::write_file(m.registry_file(),
                       R"({"schemaVersion":"zelph.memberships/0","memberships":[]})");
  EXPECT_EQ(run("memberships_list"), empty) << "another tag";
  fs::remove(m.registry_file());
  fs::create_directories(m.registry_file());
  EXPECT_EQ(run("memberships_list"), empty) << "a directory in its place";
}

class PlaintextNotice : public ::testing::Test {
 protected:
  wf::test::MembershipHome m;
  FakeAgent daemon{m.socket_for("guest-1")};

  void SetUp() override {
    m.record(m.entry("guest-1", "guest"));
    m.record(m.entry("public", "worker"));
  }
  std::optional<std::string> accepted_in_file(std::string_view id) const {
    auto entry = membership(id);
    return entry ? entry->plaintextNoticeAcceptedAt : std::nullopt;
  }
};

TEST_F(PlaintextNotice, IsRecordedOnceAndAskingAgainAnswersTheFirstTime) {
  auto first = run("membership_notice_accept", {{"id", "guest-1"}});
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string at = first->at("plaintextNoticeAcceptedAt").get<std::string>();
  EXPECT_TRUE(std::regex_match(at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << at;
  EXPECT_EQ(*first, (Value{{"membershipId", "guest-1"}, {"plaintextNoticeAcceptedAt", at}}));
  EXPECT_EQ(accepted_in_file("guest-1"), at);
  EXPECT_EQ(accepted_in_file("public"), std::nullopt);

  // An earlier time in the file stands, whatever the clock says now.
  auto earlier = *membership("guest-1");
  earlier.plaintextNoticeAcceptedAt = "2020-01-02T03:04:05Z";
  m.record(earlier);
  auto again = run("membership_notice_accept", {{"id", "guest-1"}});
  EXPECT_EQ(again, (Value{{"membershipId", "guest-1"},
                          {"plaintextNoticeAcceptedAt", "2020-01-02T03:04:05Z"}}));
  EXPECT_EQ(accepted_in_file("guest-1"), "2020-01-02T03:04:05Z");
  EXPECT_EQ(m.ids(), (std::vector<std::string>{"public", "guest-1"}));
  EXPECT_TRUE(daemon.requests().empty()) << "the notice never asks the membership's daemon";
}

TEST_F(PlaintextNotice, IsRefusedForAnythingButAGuestMembershipLeavingTheFileAsItWas) {
  const std::string before = wf::test::read_file(m.registry_file());
  struct Case {
    Value args;
    std::string words;
  };
  const std::vector<Case> cases{
      {{{"id", "public"}}, "the plaintext notice is a guest membership's tap"},
      {{{"id", "Guest-1"}}, "the membership id must be a short lowercase word"},
      {{{"id", std::string(33, 'g')}}, "the membership id must be a short lowercase word"},
      {{{"id", "guest-9"}}, "no membership named guest-9"},
      {Value::object(),
       "invalid args `id` for command `membership_notice_accept`: command "
       "membership_notice_accept missing required key id"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run("membership_notice_accept", c.args), wf::fail(c.words)) << c.args;
  EXPECT_EQ(wf::test::read_file(m.registry_file()), before);
}

TEST_F(PlaintextNotice, AFailedWriteAnswersTheWritersWordsAndRecordsNothing) {
  fs::create_directories(m.registry_file().string() + ".next");
  auto answer = run("membership_notice_accept", {{"id", "guest-1"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("could not stage the memberships registry: "))
      << answer.error();
  EXPECT_EQ(accepted_in_file("guest-1"), std::nullopt);
}

}  // namespace
