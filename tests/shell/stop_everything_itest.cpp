// Stopping everything against fake daemons on real sockets (this machine's and the
// memberships' listed in a real registry file), a personal pool record on disk and a fake
// systemctl found on PATH.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/io_error.hpp"
#include "shell/stop/stop_everything.hpp"
#include "support/stop_world.hpp"

namespace {

using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::StopWorld;

// The whole message a daemon should receive. The home daemon and the memberships' daemons are sent
// the same one.
const Value shutdown_request{{"schemaVersion", "zelph.agent-control/1"}, {"verb", "shutdown"}};

// The expected text for a daemon whose socket does not exist. The system's part comes from
// io_error_text, so the tests do not spell out the wording for ENOENT.
std::string unreachable_text() {
  return "the daemon control socket is unreachable: " + wf::io_error_text(ENOENT);
}

// One entry of the hub receipt's "units". A null error means that nothing went wrong, while an
// empty string means a refusal that came without words, so the two must not be swapped.
Value unit(const char* name, const char* state, Value error = nullptr) {
  return Value{{"error", std::move(error)}, {"state", state}, {"unit", name}};
}

class StopEverything : public ::testing::Test {
 protected:
  // Built anew for each test, so registry entries, the pool record and the recorded calls do not
  // carry over.
  StopWorld world;
};

TEST_F(StopEverything, EveryDaemonAndBothHubUnitsStopped) {
  // Both references are used after further set-up, so the world must keep each agent in place when
  // another is added.
  auto& first = world.add_membership("guest-a");
  auto& second = world.add_membership("member-b");
  // A membership daemon that refuses is still running: its outcome says so with its words.
  second.on("shutdown", AgentAnswer::refused("busy_draining", "a job is finishing"));
  // Puts the pool record in place; without it the hub's units are left alone.
  world.hold_pool();

  auto receipt = wf::shell::stop_everything();
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  // "everyMembership" is true although member-b refused: it tells that the registry could be read
  // and each membership was asked, not that each one stopped. The refusal shows only in that
  // membership's own entry and does not make the whole stop fail.
  const Value expected{{"everyMembership", true},
                       {"home", {{"schemaVersion", "zelph.agent-control/1"}, {"status", "ok"}}},
                       {"hub",
                        {{"error", nullptr},
                         {"schemaVersion", "zelph.hub-stop/1"},
                         {"stopped", true},
                         {"units",
                          {unit("wendlefax-hub.service", "stopped"),
                           unit("wendlefax-hub-postgres.service", "stopped")}}}},
                       {"memberships",
                        {{{"error", nullptr}, {"membershipId", "guest-a"}, {"stopped", true}},
                         {{"error", "the membership daemon refused to stop (busy_draining: a job is finishing)"},
                          {"membershipId", "member-b"},
                          {"stopped", false}}}},
                       {"registryError", nullptr}};
  EXPECT_EQ(*receipt, expected);
  // Keys come out sorted, as the page and the tray read them.
  EXPECT_EQ(wf::json::compact(*receipt).rfind("{\"everyMembership\":", 0), 0u);

  // The home daemon and both memberships are asked exactly once, member-b included: a refusal is
  // not tried again.
  for (const auto* agent : {&world.daemon.agent, &first, &second}) {
    auto requests = agent->requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0].parsed.has_value());
    EXPECT_EQ(*requests[0].parsed, shutdown_request);
  }
  // The order matters here: the hub is stopped before the database it is listed with, each by its
  // own systemctl call.
  EXPECT_EQ(world.systemctl_calls(),
            (std::vector<std::string>{"--user stop wendlefax-hub.service",
                                      "--user stop wendlefax-hub-postgres.service"}));
}

TEST_F(StopEverything, AMachineWithNothingButItsOwnDaemon) {
  auto receipt = wf::shell::stop_everything();
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  // "hub" is null and not a receipt with no units, and "memberships" is an empty array and not
  // null, so a reader can tell "no hub here" from "nothing listed".
  EXPECT_EQ(*receipt,
            (Value{{"everyMembership", true},
                   {"home", {{"schemaVersion", "zelph.agent-control/1"}, {"status", "ok"}}},
                   {"hub", nullptr},
                   {"memberships", Value::array()},
                   {"registryError", nullptr}}));
  EXPECT_EQ(world.daemon.agent.requests().size(), 1u);
  // No pool record: the hub's units are not this machine's to stop.
  EXPECT_TRUE(world.systemctl_calls().empty());
}

TEST_F(StopEverything, AMembershipThatIsDownIsRecordedAndTheNextOneIsStillAsked) {
  // The membership is in the registry but has no socket. It is added first, so the good answer
  // from the next one proves that the loop went on after a failure.
  world.add_silent_membership("guest-gone");
  auto& after = world.add_membership("guest-after");

  auto receipt = wf::shell::stop_everything();
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_EQ(
      (*receipt)["memberships"],
      (Value{{{"error", unreachable_text()}, {"membershipId", "guest-gone"}, {"stopped", false}},
             {{"error", nullptr}, {"membershipId", "guest-after"}, {"stopped", true}}}));
  // Still true: the daemon that is down was tried, and its failure is kept in its own entry.
  EXPECT_EQ((*receipt)["everyMembership"], true);
  EXPECT_EQ(after.requests("shutdown").size(), 1u);
}

TEST_F(StopEverything, AnUnreadableRegistryAsksNoMembership) {
  world.break_registry();
  const std::string registry_error = world.registry_error_text();
  // An empty text would make the comparison with "registryError" below say little.
  ASSERT_FALSE(registry_error.empty());

  auto receipt = wf::shell::stop_everything();
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  // With the registry unreadable nobody knows which memberships exist, so this is false, and the
  // empty list must not be read as "there were none". The stop as a whole still gives a receipt.
  EXPECT_EQ((*receipt)["everyMembership"], false);
  EXPECT_EQ((*receipt)["registryError"], registry_error);
  EXPECT_EQ((*receipt)["memberships"], Value::array());
}

struct UnitCase {
  const char* name;
  // The status the fake systemctl ends with. A negative number means that it was ended by that
  // signal, as with -9 below.
  int hub_status;
  const char* hub_err;
  int database_status;
  const char* database_err;
  // What the receipt should hold: the two unit entries, the hub's overall error and whether the
  // hub counts as stopped.
  Value units;
  Value error;
  bool stopped;
};

TEST_F(StopEverything, HubUnitOutcomes) {
  world.hold_pool();
  // Status 0 gives "stopped" and 5 gives "not-loaded", which still counts as stopped; the other
  // endings here give "refused" with the trimmed error output. The overall error is the first
  // refused unit's name, a colon and its words: status 4 with "  Access denied\n" becomes
  // "wendlefax-hub.service: Access denied". With no output the words are empty, but the name and
  // colon remain.
  const std::vector<UnitCase> cases = {
      {"database not loaded still counts as stopped",
       0,
       "",
       5,
       "Unit not loaded.\n",
       {unit("wendlefax-hub.service", "stopped"),
        unit("wendlefax-hub-postgres.service", "not-loaded")},
       nullptr,
       true},
      {"hub refused with empty error output, database still stopped",
       1,
       "",
       0,
       "",
       {unit("wendlefax-hub.service", "refused", ""),
        unit("wendlefax-hub-postgres.service", "stopped")},
       "wendlefax-hub.service: ",
       false},
      {"both refused: the error names the first",
       4,
       "  Access denied\n",
       1,
       "bus gone\n",
       {unit("wendlefax-hub.service", "refused", "Access denied"),
        unit("wendlefax-hub-postgres.service", "refused", "bus gone")},
       "wendlefax-hub.service: Access denied",
       false},
      {"a signal is a refusal with the error output",
       0,
       "",
       -9,
       "dying\n",
       {unit("wendlefax-hub.service", "stopped"),
        unit("wendlefax-hub-postgres.service", "refused", "dying")},
       "wendlefax-hub-postgres.service: dying",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both units are set again for each case, because the world is shared by the loop and would
    // otherwise keep the last case's endings.
    world.unit_ends("wendlefax-hub.service", c.hub_status, c.hub_err);
    world.unit_ends("wendlefax-hub-postgres.service", c.database_status, c.database_err);
    auto receipt = wf::shell::stop_everything();
    ASSERT_TRUE(receipt.has_value()) << receipt.error();
    // Compares the whole hub part, so an extra or missing key fails as well.
    EXPECT_EQ((*receipt)["hub"], (Value{{"error", c.error},
                                        {"schemaVersion", "zelph.hub-stop/1"},
                                        {"stopped", c.stopped},
                                        {"units", c.units}}));
  }
}

TEST_F(StopEverything, WithoutSystemctlBothUnitsAreRefusedWithTheSystemsWords) {
  world.hold_pool();
  // The program cannot be started at all, so there is no exit status or error output, and the
  // system's words for ENOENT stand in as each unit's error.
  world.remove_systemctl();
  auto receipt = wf::shell::stop_everything();
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  const std::string words = wf::io_error_text(ENOENT);
  EXPECT_EQ((*receipt)["hub"]["units"],
            (Value{unit("wendlefax-hub.service", "refused", words),
                   unit("wendlefax-hub-postgres.service", "refused", words)}));
  // Both units failed, but the overall error names only the first.
  EXPECT_EQ((*receipt)["hub"]["error"], "wendlefax-hub.service: " + words);
}

TEST_F(StopEverything, AnUntaggedPoolRecordIsNoPool) {
  world.hold_pool();
  // Replaces the record written by hold_pool() with one that is valid JSON and has a version and a
  // hub home, but nothing more. It counts as no pool at all, so the hub is null and systemctl is
  // not called.
  wf::test::write_file(world.daemon.home.personal_dir() / "hub" / "pool.json",
                       "{\"schemaVersion\":\"zelph.personal-pool/2\",\"hubHome\":\"/h\"}");
  auto receipt = wf::shell::stop_everything();
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_EQ((*receipt)["hub"], nullptr);
  EXPECT_TRUE(world.systemctl_calls().empty());
}

TEST_F(StopEverything, HomeDaemonDownAloneGivesOnlyItsOwnWords) {
  world.daemon.agent.stop();
  auto stopped = wf::shell::stop_everything();
  ASSERT_FALSE(stopped.has_value());
  // No memberships and no pool record, so the sentence ends after the home daemon's part: nothing
  // is added about things that were not there.
  EXPECT_EQ(stopped.error(), "the home daemon did not answer (" + unreachable_text() + ")");
}

TEST_F(StopEverything, HomeDaemonDownStillStopsMembershipsAndTheHub) {
  world.add_membership("guest-a");
  world.add_silent_membership("guest-gone");
  world.hold_pool();
  // Stopped last, after the rest of the world is set up. The home daemon's failure decides the
  // result, but must not keep the others from being asked.
  world.daemon.agent.stop();

  auto stopped = wf::shell::stop_everything();
  ASSERT_FALSE(stopped.has_value());
  // The parts come in a fixed order: the home daemon, the memberships, the hub. The count is of
  // those stopping out of those listed: guest-a answers and guest-gone does not, hence "1 of 2".
  EXPECT_EQ(stopped.error(), "the home daemon did not answer (" + unreachable_text() +
                                 ") — every membership's daemon was asked anyway: 1 of 2 "
                                 "stopping — this machine's hub and its database stopped too");
  // One call for each hub unit.
  EXPECT_EQ(world.systemctl_calls().size(), 2u);
}

TEST_F(StopEverything, HomeDaemonDownWithAnUnreadableRegistryAndARefusedHub) {
  world.break_registry();
  world.hold_pool();
  // Only the hub's unit is told to fail, so the words in brackets at the end come from it.
  world.unit_ends("wendlefax-hub.service", 1, "masked\n");
  world.daemon.agent.stop();

  auto stopped = wf::shell::stop_everything();
  ASSERT_FALSE(stopped.has_value());
  // With no readable registry there is nothing to count, so the registry's error takes the place
  // of the "1 of 2" part. The hub is still tried, and its own failure closes the sentence.
  EXPECT_EQ(stopped.error(), "the home daemon did not answer (" + unreachable_text() + ") — and " +
                                 world.registry_error_text() +
                                 ", so no membership's daemon was asked — this machine's hub "
                                 "and its database did not all stop (wendlefax-hub.service: "
                                 "masked)");
}

// A daemon that refuses "shutdown" keeps running: the stop failed, and saying "stopping"
// would tell the person the opposite of what happened.
TEST_F(StopEverything, HomeDaemonThatRefusesIsAFailedStopNotAReceipt) {
  auto& member = world.add_membership("guest-a");
  world.hold_pool();

  struct RefusalCase {
    AgentAnswer answer;
    std::string words;
  };
  // A refusal with a code and a detail is shown as "code: detail", one without a detail as the
  // code alone. An error reply without a code, or a reply that is not an object, gives "unknown",
  // so an unexpected answer is treated as a refusal and never as a stop.
  const std::vector<RefusalCase> cases = {
      {AgentAnswer::refused("shutdown_refused", "a sealed upload is in flight"),
       "shutdown_refused: a sealed upload is in flight"},
      {AgentAnswer::refused("shutdown_refused"), "shutdown_refused"},
      {AgentAnswer::json(Value{{"status", "error"}}), "unknown"},
      {AgentAnswer::json(Value("stopping")), "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    world.daemon.agent.on("shutdown", c.answer);
    // The member is kept for all cases, so its list is emptied to let the count below speak of
    // this case alone.
    member.clear_requests();
    auto stopped = wf::shell::stop_everything();
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), "the home daemon refused to stop (" + c.words +
                                   ") — every membership's daemon was asked anyway: 1 of 1 "
                                   "stopping — this machine's hub and its database stopped too");
    // Everything else was still stopped.
    EXPECT_EQ(member.requests("shutdown").size(), 1u);
  }
}

TEST(HubStopWords, EachShapeOfTheHubReceipt) {
  struct Case {
    Value hub;
    std::string words;
  };
  // A null hub adds no words. Only a "stopped" that is the boolean true counts as success: the
  // string "yes" falls to the failure words, and a missing or null error there becomes "no reason
  // was given".
  const std::vector<Case> cases = {
      {nullptr, ""},
      {Value{{"stopped", true}}, " — this machine's hub and its database stopped too"},
      {Value{{"stopped", false}, {"error", "wendlefax-hub.service: masked"}},
       " — this machine's hub and its database did not all stop (wendlefax-hub.service: masked)"},
      {Value{{"stopped", false}, {"error", nullptr}},
       " — this machine's hub and its database did not all stop (no reason was given)"},
      {Value{{"stopped", "yes"}},
       " — this machine's hub and its database did not all stop (no reason was given)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wf::shell::hub_stop_words(c.hub), c.words) << wf::json::compact(c.hub);
  }
  // The size is in bytes: the dash takes three in UTF-8 and the spaces around it two, and the 47
  // letters, spaces and marks that follow make 52.
  EXPECT_EQ(wf::shell::hub_stop_words(Value{{"stopped", true}}).size(), 52u);
}

TEST(TrayStopWords, PayloadAndTooltip) {
  const Value receipt{{"hub", nullptr}, {"memberships", Value::array()}};
  // Accepts a receipt or a failure. A receipt is wrapped whole under "receipt" beside "stopped":
  // true, and the tooltip is then made from the payload alone.
  auto payload = wf::shell::tray_stop_payload(receipt);
  EXPECT_EQ(payload, (Value{{"receipt", receipt}, {"stopped", true}}));
  EXPECT_EQ(wf::shell::tray_stop_tooltip(payload), "Wendlefax stopped on this machine");

  // The tooltip takes the hub's words from the receipt inside the payload and manages without a
  // "memberships" key.
  auto with_hub = wf::shell::tray_stop_payload(Value{{"hub", {{"stopped", true}}}});
  EXPECT_EQ(wf::shell::tray_stop_tooltip(with_hub),
            "Wendlefax stopped on this machine — this machine's hub and its database stopped too");

  // A failure gives "error" and no "receipt", the same shape that app_quit answers with after a
  // failed stop.
  auto failed = wf::shell::tray_stop_payload(wf::fail("the home daemon did not answer (x)"));
  EXPECT_EQ(failed, (Value{{"error", "the home daemon did not answer (x)"}, {"stopped", false}}));
  EXPECT_EQ(wf::shell::tray_stop_tooltip(failed),
            "Wendlefax's stop: the home daemon did not answer (x)");
  // A failed payload without an "error" still gets a full sentence, with fixed words in place of
  // the reason.
  EXPECT_EQ(wf::shell::tray_stop_tooltip(Value{{"stopped", false}}),
            "Wendlefax's stop: the daemon did not answer");
}

}  // namespace
