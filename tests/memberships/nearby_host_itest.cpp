// The nearby host against the fake hub over TLS and a fake agent `nearby-host` as a real
// process: the digits shown and the join code handed over, the stop honoured or enforced, the
// child killed at the start's limit, the refusal words, the end of the output without a final
// word, and the device that joined through the digits listed for its minute (and removable in
// it) before it drops out. Every test also checks that no child process is left behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "core/pool_ceremony.hpp"
#include "hub/commands.hpp"
#include "hub/joined_devices.hpp"
#include "memberships/nearby_commands.hpp"
#include "memberships/nearby_host.hpp"
#include "memberships/nearby_reading.hpp"
#include "support/hub_home.hpp"
#include "support/table_command.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace wf::memberships;
using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubKit;

const std::string nearby_pool_id(wf::test::test_pool_id);
const std::string invite_path = "/v1/operator/pools/" + nearby_pool_id + "/enrollment-invitations";
const std::string known = "0d3c1b2a-1111-4222-8333-444455556666";
const std::string newcomer = "5c1d2e3f-4a5b-4c6d-8e7f-90a1b2c3d4e5";
const std::string elsewhere = "5c1d2e3f-0000-4c6d-8e7f-90a1b2c3d4e5";
const std::string pending = "5c1d2e3f-1111-4c6d-8e7f-90a1b2c3d4e5";
const std::string other_pool = "9f9f9f9f-0000-4000-8000-000000000000";

constexpr std::string_view hosting_line =
    R"({"digits":"042917","expiresAt":"2026-12-17T19:00:00Z","failureBudget":5,"status":"hosting"})";

// Shows the digits, reports a delivery once told to (a file appears), and says "stopped" and
// ends when its input ends.
const std::string hosts_until_told = std::string("echo '") + std::string(hosting_line) + "'\n" + R"(
while :; do
  if [ -e "$d/deliver" ]; then echo '{"status":"delivered"}'; exit 0; fi
  IFS= read -r -t 0.1 line; rc=$?
  if [ $rc -ne 0 ] && [ $rc -le 128 ]; then echo '{"status":"stopped"}'; exit 0; fi
done
)";

Value node(const std::string& id, const std::string& pool, const std::string& trust) {
  return Value{{"id", id}, {"poolId", pool}, {"trustState", trust}};
}

// Whether the process is gone and reaped (a zombie still answers signal 0).
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Waits (up to 10 s) for the process to be gone; a reader thread may still be reaping it.
bool gone_soon(pid_t pid) {
  for (int i = 0; i < 100 && !gone(pid); ++i) std::this_thread::sleep_for(100ms);
  return gone(pid);
}

class NearbyHostTest : public ::testing::Test {
 protected:
  NearbyHostTest() {
    fs::create_directories(dir());
    kit.home.set_env("NEARBY_FAKE_DIR", dir().string());
    kit.home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", (kit.home.bin_dir() / "agent").string());
    set_roster(200, Value::array({node(known, nearby_pool_id, "admitted")}));
    kit.hub.on("GET", "/v1/operator/nodes", [this](const wf::test::HubRequestLog&) {
      std::lock_guard lock(m_mutex);
      return HubAnswer::json(m_status, Value{{"nodes", m_nodes}});
    });
    kit.hub.on("POST", invite_path,
               HubAnswer::json(201, {{"expiresAt", "2026-12-17T19:15:00Z"},
                                     {"invitationToken", "inv_tok-nearby-1"}}));
  }

  fs::path dir() const { return kit.home.root() / "nearby"; }
  void agent(const std::string& body) const {
    kit.home.write_script("agent",
                          "#!/bin/bash\nd=\"$NEARBY_FAKE_DIR\"\necho $$ > \"$d/pid\"\n"
                          "IFS= read -r code\nprintf '%s' \"$code\" > \"$d/code\"\n" +
                              body);
  }
  pid_t child_pid() const {
    return static_cast<pid_t>(std::stol(wf::test::read_file(dir() / "pid")));
  }
  void set_roster(int status, Value nodes) {
    std::lock_guard lock(m_mutex);
    m_status = status;
    m_nodes = std::move(nodes);
  }
  std::size_t roster_reads() const { return kit.hub.requests("/v1/operator/nodes").size(); }
  void deliver() const { wf::test::write_file(dir() / "deliver", ""); }

  // Readings until the status is no longer `status` (at most 10 s).
  Value reading_after(NearbyHostSlot& slot, wf::hub::JoinedDeviceRecord& joined,
                      const std::string& status) {
    Value last;
    for (int i = 0; i < 100; ++i) {
      auto read = nearby_host_reading(slot, joined, NearbyClock::now);
      EXPECT_TRUE(read.has_value()) << read.error();
      last = read.value_or(Value());
      if (last.value("status", "") != status) break;
      std::this_thread::sleep_for(100ms);
    }
    return last;
  }

  HubKit kit;
  NearbyHostSlot slot;
  wf::hub::JoinedDeviceRecord joined;

 private:
  std::mutex m_mutex;
  int m_status = 200;
  Value m_nodes;
};

TEST_F(NearbyHostTest, ShowsTheDigitsOfAChildGivenTheJoinCodeAndAStopEndsIt) {
  agent(hosts_until_told);
  auto shown = nearby_host_start(slot);
  ASSERT_TRUE(shown.has_value()) << shown.error();
  EXPECT_EQ(*shown, (Value{{"digits", "042917"},
                           {"expiresAt", "2026-12-17T19:00:00Z"},
                           {"failedAttempts", 0},
                           {"failureBudget", 5},
                           {"status", "hosting"},
                           {"words", nullptr}}));
  EXPECT_TRUE(wf::test::read_file(dir() / "code").starts_with("zelph-join-v1."));
  auto invites = kit.hub.requests(invite_path);
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_EQ(Value::parse(invites[0].body)["expiresInSeconds"], 900);
  EXPECT_EQ(roster_reads(), 1u);
  const pid_t pid = child_pid();
  EXPECT_FALSE(gone(pid));

  // The ceremony is over once the start answered; a second start is refused while the digits
  // show, and leaves the ceremony free too.
  auto again = nearby_host_start(slot);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "six digits are already showing; stop them first");
  EXPECT_TRUE(wf::PoolCeremony::begin().has_value());

  // While the digits show and no device joined, a reading asks the hub nothing.
  auto read = nearby_host_reading(slot, joined, NearbyClock::now);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ((*read)["lookingForJoin"], false);
  EXPECT_EQ((*read)["rosterError"], nullptr);
  EXPECT_EQ((*read)["joinedSince"], Value::array());
  EXPECT_EQ(roster_reads(), 1u);

  auto stopped = nearby_host_stop(slot, joined, NearbyClock::now);
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ((*stopped)["status"], "stopped");
  EXPECT_EQ((*stopped)["digits"], nullptr);
  EXPECT_EQ((*stopped)["expiresAt"], "2026-12-17T19:00:00Z");
  EXPECT_TRUE(gone_soon(pid));

  // A final host does not hold the slot: the next start shows new digits in its place.
  auto next = nearby_host_start(slot);
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_NE(child_pid(), pid);
  const pid_t second = child_pid();
  ASSERT_TRUE(nearby_host_stop(slot, joined, NearbyClock::now).has_value());
  EXPECT_TRUE(gone_soon(second));
}

TEST_F(NearbyHostTest, AChildThatSaysNothingIsKilledAtTheLimitAndTheSlotKeepsItsHost) {
  agent("exec sleep 60\n");
  auto shown = nearby_host_start(slot);
  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error(),
            "the nearby host did not show digits: it said nothing within ten seconds");
  EXPECT_TRUE(gone(child_pid())) << "killed and reaped before the answer";
  auto stop = nearby_host_stop(slot, joined, NearbyClock::now);
  ASSERT_TRUE(stop.has_value()) << stop.error();
  EXPECT_EQ(*stop, (Value{{"status", "idle"}}));
  auto read = nearby_host_reading(slot, joined, NearbyClock::now);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, (Value{{"joinedSince", Value::array()}, {"status", "idle"}}));
}

TEST_F(NearbyHostTest, TheRefusalOfAChildThatEndsAtOnceIsGivenInItsOwnWords) {
  struct Row {
    std::string body;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"echo '  Error: \"the hub refused the code\"  ' >&2\nexit 1\n",
       "the nearby host did not show digits: the hub refused the code"},
      {"echo 'no network' >&2\necho '{\"status\":\"failed\"}'\nexit 3\n",
       "the nearby host did not show digits: no network"},
      {"exit 0\n", "the nearby host did not show digits: it said nothing within ten seconds"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    agent(row.body);
    auto shown = nearby_host_start(slot);
    ASSERT_FALSE(shown.has_value());
    EXPECT_EQ(shown.error(), row.error);
    EXPECT_TRUE(gone(child_pid()));
  }
}

TEST_F(NearbyHostTest, AStopIsEnforcedOnAChildThatIgnoresTheEndOfItsInput) {
  agent(std::string("echo '") + std::string(hosting_line) + "'\nexec sleep 60\n");
  ASSERT_TRUE(nearby_host_start(slot).has_value());
  const pid_t pid = child_pid();
  auto stopped = nearby_host_stop(slot, joined, NearbyClock::now);
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ((*stopped)["status"], "stopped");
  EXPECT_EQ((*stopped)["digits"], nullptr);
  EXPECT_TRUE(gone(pid)) << "killed and reaped by the stop";
  // A second stop has nothing to close and answers the final state at once.
  auto again = nearby_host_stop(slot, joined, NearbyClock::now);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ((*again)["status"], "stopped");
}

TEST_F(NearbyHostTest, OutputEndingWithoutAFinalWordMakesTheHostFailed) {
  agent(std::string("echo '") + std::string(hosting_line) +
        "'\necho '{\"status\":\"attempt-failed\",\"failedAttempts\":2}'\nexec >&-\nexec sleep 1\n");
  ASSERT_TRUE(nearby_host_start(slot).has_value());
  const pid_t pid = child_pid();
  auto read = reading_after(slot, joined, "hosting");
  EXPECT_EQ(read["status"], "failed");
  EXPECT_EQ(read["digits"], nullptr);
  EXPECT_EQ(read["failedAttempts"], 2);
  EXPECT_TRUE(gone_soon(pid));
}

TEST_F(NearbyHostTest, ARosterThatFailsInTheDeliveredMinuteIsNamedBesideTheState) {
  agent(hosts_until_told);
  ASSERT_TRUE(nearby_host_start(slot).has_value());
  set_roster(503, Value::array());
  deliver();
  auto read = reading_after(slot, joined, "hosting");
  EXPECT_EQ(read["status"], "delivered");
  EXPECT_EQ(read["lookingForJoin"], true);
  EXPECT_EQ(read["rosterError"], "the hub's node roster was not read: it answered 503");
  EXPECT_EQ(read["joinedSince"], Value::array());
  EXPECT_TRUE(gone_soon(child_pid()));
}

// Through the page's commands and the application's own records: the device that joined is
// listed for its minute, removable in it, and gone from the list (and no longer removable)
// after it; the roster is read only while a join is looked for.
TEST_F(NearbyHostTest, TheDeviceThatJoinedIsListedAndRemovableForItsMinuteOnly) {
  auto run = [](const char* name, const Value& args = Value::object()) {
    return wf::test::run_table_command(nearby_commands(), name, args);
  };
  agent(hosts_until_told);
  auto shown = run("nearby_host_start");
  ASSERT_TRUE(shown.has_value()) << shown.error();
  set_roster(200, Value::array({node(known, nearby_pool_id, "admitted"), 7, Value{{"id", 9}},
                                node(newcomer, nearby_pool_id, "admitted"),
                                node(elsewhere, other_pool, "admitted"),
                                node(pending, nearby_pool_id, "pending")}));
  deliver();
  Value read;
  for (int i = 0; i < 100; ++i) {
    auto got = run("nearby_host_state");
    ASSERT_TRUE(got.has_value()) << got.error();
    read = *got;
    if (read["status"] != "hosting") break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(read["status"], "delivered");
  EXPECT_EQ(read["lookingForJoin"], true);
  EXPECT_EQ(read["rosterError"], nullptr);
  EXPECT_EQ(read["joinedSince"],
            Value::array({Value{
                {"deviceWord", "5c1d2e3f"}, {"nodeId", newcomer}, {"removableForSeconds", 59}}}));

  auto& record = wf::hub::nearby_joined();
  const auto now = NearbyClock::now();
  for (const auto& id : {known, elsewhere, pending}) {
    EXPECT_FALSE(record.recently_joined(id, now).value_or(true)) << id;
  }
  // The hub client's removal offers itself for the device in its minute.
  kit.hub.on("POST", "/v1/operator/nodes/" + newcomer + "/revoke",
             HubAnswer::json(202, {{"revoked", true}}));
  auto removed = wf::test::run_table_command(wf::hub::hub_commands(), "hub_node_remove",
                                             {{"nodeId", newcomer}});
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_EQ((*removed)["httpStatus"], 202);

  // Half a minute on, the row counts down; a minute and a second on, neither the delivery nor
  // the device is looked at any more, and the reading asks the hub nothing.
  auto later = [](std::chrono::seconds by) { return [by] { return NearbyClock::now() + by; }; };
  auto half = nearby_host_reading(nearby_host_slot(), record, later(30s));
  ASSERT_TRUE(half.has_value()) << half.error();
  EXPECT_EQ((*half)["joinedSince"][0]["removableForSeconds"], 29);
  const auto reads = roster_reads();
  auto past = nearby_host_reading(nearby_host_slot(), record, later(61s));
  ASSERT_TRUE(past.has_value()) << past.error();
  EXPECT_EQ((*past)["joinedSince"], Value::array());
  EXPECT_EQ((*past)["lookingForJoin"], false);
  EXPECT_EQ((*past)["status"], "delivered");
  EXPECT_EQ(roster_reads(), reads);
  EXPECT_FALSE(record.recently_joined(newcomer, NearbyClock::now() + 61s).value_or(true));

  // Seen again by a later reading, the device keeps its first sighting.
  auto again = nearby_host_reading(nearby_host_slot(), record, NearbyClock::now);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)["joinedSince"].size(), 1u);
  EXPECT_TRUE(gone_soon(child_pid()));
}

}  // namespace
