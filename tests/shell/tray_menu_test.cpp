// The tray menu's words from the daemon's status: the eight status cases, the settled states
// that offer the Contribute switch, the quit labels with and without the hub, and the login
// start argument.

#include "shell/tray/tray_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wf::json::Value;
using namespace wf::shell::tray_menu;

// The text is parsed as JSON and wrapped as an answered status whatever its shape, so a row can
// pass an array or a bare string as easily as an object.
TrayStatus answer(const char* text) { return TrayStatus::answered(Value::parse(text)); }

// The name goes into the failure message, since a failed row does not stop the rows after it.
struct CaseRow {
  const char* name;
  TrayStatus status;
  StatusCase expected;
};

// The order of the checks is what this pins. The request's own outcome comes first, then a
// non-empty text assignment, then policyStatus, then policy.enabled, then the top-level
// eligibility. So an assignment "a-1" beside policyStatus "missing" gives working, although
// "missing" alone gives nothing_chosen.
TEST(TrayStatusCase, FirstMatchingRowWins) {
  // Many rows carry a second signal that would win if the checks were reordered: "unknown" comes
  // with enabled true and "eligible", which would otherwise read as ready. A value of the wrong
  // type counts as absent, so assignment 7 is no assignment and enabled "true" is not on. Only
  // "missing" and "unknown" are singled out among the policyStatus words here; "stale" goes on to
  // the policy just as "loaded" does.
  const std::vector<CaseRow> rows = {
      {"not yet asked", TrayStatus::not_yet_asked(), StatusCase::checking},
      {"no answer", TrayStatus::no_answer(), StatusCase::not_answering},
      {"assignment beats a missing policy",
       answer(R"({"executingAssignmentId":"a-1","policyStatus":"missing"})"), StatusCase::working},
      {"assignment beats everything", answer(R"({"executingAssignmentId":"a-1"})"),
       StatusCase::working},
      {"empty assignment does not count",
       answer(R"({"executingAssignmentId":"","policyStatus":"missing"})"),
       StatusCase::nothing_chosen},
      {"assignment of another type does not count",
       answer(R"({"executingAssignmentId":7,"policyStatus":"missing"})"),
       StatusCase::nothing_chosen},
      {"not an object", answer(R"(["a"])"), StatusCase::reading_choices},
      {"a bare text", answer(R"("ok")"), StatusCase::reading_choices},
      {"empty object", answer("{}"), StatusCase::reading_choices},
      {"no policyStatus", answer(R"({"status":"ok","policy":{"enabled":true}})"),
       StatusCase::reading_choices},
      {"policyStatus not a text", answer(R"({"policyStatus":1})"), StatusCase::reading_choices},
      {"unknown even with contributing on",
       answer(R"({"policyStatus":"unknown","policy":{"enabled":true},"eligibility":"eligible"})"),
       StatusCase::reading_choices},
      {"missing", answer(R"({"policyStatus":"missing","policy":{"enabled":true}})"),
       StatusCase::nothing_chosen},
      {"loaded without policy", answer(R"({"policyStatus":"loaded"})"),
       StatusCase::contributing_off},
      {"policy not an object", answer(R"({"policyStatus":"loaded","policy":true})"),
       StatusCase::contributing_off},
      {"enabled false", answer(R"({"policyStatus":"loaded","policy":{"enabled":false}})"),
       StatusCase::contributing_off},
      {"enabled as a text", answer(R"({"policyStatus":"loaded","policy":{"enabled":"true"}})"),
       StatusCase::contributing_off},
      {"eligible",
       answer(R"({"policyStatus":"loaded","policy":{"enabled":true},"eligibility":"eligible"})"),
       StatusCase::ready},
      {"ineligible with a cause",
       answer(
           R"({"policyStatus":"loaded","policy":{"enabled":true},)"
           R"("eligibility":"ineligible: on battery"})"),
       StatusCase::holding_back},
      {"eligibility absent", answer(R"({"policyStatus":"loaded","policy":{"enabled":true}})"),
       StatusCase::holding_back},
      {"eligibility inside policy does not count",
       answer(R"({"policyStatus":"loaded","policy":{"enabled":true,"eligibility":"eligible"}})"),
       StatusCase::holding_back},
      {"another policyStatus word goes on",
       answer(R"({"policyStatus":"stale","policy":{"enabled":true},"eligibility":"eligible"})"),
       StatusCase::ready},
  };
  for (const auto& row : rows) {
    // A non-fatal check, so one run reports each row that is wrong.
    EXPECT_EQ(status_case(row.status), row.expected) << row.name;
  }
}

// The sentences are written out in full here because the model test below compares against
// status_line() itself and would not notice a changed word.
TEST(TrayStatusLine, EachCaseHasItsSentence) {
  const std::vector<std::pair<StatusCase, std::string>> rows = {
      {StatusCase::checking, "Checking Wendlefax on this Linux machine\u2026"},
      {StatusCase::not_answering, "Wendlefax is not answering on this Linux machine."},
      {StatusCase::reading_choices,
       "Wendlefax is running on this Linux machine and reading your choices."},
      {StatusCase::nothing_chosen,
       "Wendlefax is running on this Linux machine; nothing is shared until you choose under "
       "Consent rails."},
      {StatusCase::contributing_off,
       "Wendlefax is running on this Linux machine; contributing is off."},
      {StatusCase::working,
       "Wendlefax is running on this Linux machine and working for your pool."},
      {StatusCase::holding_back,
       "Wendlefax is running on this Linux machine and holding back work for now."},
      {StatusCase::ready, "Wendlefax is running on this Linux machine and is ready to contribute."},
  };
  // Inside the loop status_case is the row's enum value and hides the function of that name. It is
  // printed as a number to tell which row failed.
  for (const auto& [status_case, text] : rows) {
    EXPECT_EQ(status_line(status_case), text) << static_cast<int>(status_case);
  }
}

// Expected whenever the status is not settled. It says nothing about sharing, and the hub note is
// left out even on the hub machine, because the agent's state is not known well enough to promise
// either.
constexpr const char* closes_only = "Quit Wendlefax (closes this app only)";
// Expected when the status is settled, contributing is on and nothing is halted. Eligibility plays
// no part: a machine holding back work still gets this label.
constexpr const char* keeps_sharing =
    "Quit Wendlefax (this Linux machine keeps sharing when it can)";
// The hub note goes inside the closing bracket, after a semicolon, so this is not the plain label
// with something appended. That is why each variant is spelled out whole.
constexpr const char* keeps_sharing_hub =
    "Quit Wendlefax (this Linux machine keeps sharing when it can; Quit does not stop the pool's "
    "hub)";
// Expected when the status is settled but contributing is off, nothing has been chosen yet, or a
// halt is in force.
constexpr const char* not_sharing =
    "Quit Wendlefax (the background agent keeps running, not sharing)";
constexpr const char* not_sharing_hub =
    "Quit Wendlefax (the background agent keeps running, not sharing; Quit does not stop the "
    "pool's hub)";

struct ModelRow {
  const char* name;
  TrayStatus status;
  // Passed to menu_model beside the status. In these rows it changes nothing but the quit label.
  bool hub;
  // Held as a case, not a sentence, and turned into text by status_line() when compared.
  StatusCase line;
  const char* quit;
  // True only for policyStatus "loaded" or "missing", whatever the status line says.
  bool enabled;
  // Follows policy.enabled once the status is settled, and stays off before that. A halt does not
  // clear it.
  bool checked;
};

// The status line and the switch are decided separately. With policyStatus "stale", enabled true
// and "eligible", the line is ready, yet the switch stays disabled and unchecked and the label is
// closes_only, because "stale" is not a settled word.
TEST(TrayMenuModel, OnlyASettledStatusOffersTheSwitch) {
  // The halt rows show the mark and the label parting ways. With "loaded", enabled true,
  // "eligible" and halted true, the line is still ready and the switch still checked, but the
  // label moves from keeps_sharing to not_sharing. Only a boolean true halts: "yes" leaves
  // keeps_sharing in place. The row with an assignment and no eligibility shows that working
  // changes the line but not the label or the switch.
  const std::vector<ModelRow> rows = {
      {"start-up", TrayStatus::not_yet_asked(), false, StatusCase::checking, closes_only, false,
       false},
      {"no answer on the hub machine", TrayStatus::no_answer(), true, StatusCase::not_answering,
       closes_only, false, false},
      {"unknown with contributing on",
       answer(R"({"policyStatus":"unknown","policy":{"enabled":true}})"), true,
       StatusCase::reading_choices, closes_only, false, false},
      {"another word is not settled",
       answer(R"({"policyStatus":"stale","policy":{"enabled":true},"eligibility":"eligible"})"),
       false, StatusCase::ready, closes_only, false, false},
      {"not an object", answer("[]"), false, StatusCase::reading_choices, closes_only, false,
       false},
      {"loaded, off", answer(R"({"policyStatus":"loaded","policy":{"enabled":false}})"), false,
       StatusCase::contributing_off, not_sharing, true, false},
      {"missing", answer(R"({"policyStatus":"missing"})"), false, StatusCase::nothing_chosen,
       not_sharing, true, false},
      {"missing on the hub machine", answer(R"({"policyStatus":"missing"})"), true,
       StatusCase::nothing_chosen, not_sharing_hub, true, false},
      {"loaded, on, eligible",
       answer(R"({"policyStatus":"loaded","policy":{"enabled":true},"eligibility":"eligible"})"),
       false, StatusCase::ready, keeps_sharing, true, true},
      {"loaded, on, on the hub machine",
       answer(R"({"policyStatus":"loaded","policy":{"enabled":true},"eligibility":"eligible"})"),
       true, StatusCase::ready, keeps_sharing_hub, true, true},
      {"halted and eligible keeps the mark but not the sharing",
       answer(
           R"({"policyStatus":"loaded","policy":{"enabled":true},"eligibility":"eligible",)"
           R"("halt":{"halted":true}})"),
       false, StatusCase::ready, not_sharing, true, true},
      {"halted and ineligible",
       answer(
           R"({"policyStatus":"loaded","policy":{"enabled":true},"eligibility":"no",)"
           R"("halt":{"halted":true}})"),
       true, StatusCase::holding_back, not_sharing_hub, true, true},
      {"halted as a text is not halted",
       answer(R"({"policyStatus":"loaded","policy":{"enabled":true},"halt":{"halted":"yes"}})"),
       false, StatusCase::holding_back, keeps_sharing, true, true},
      {"working, settled and on",
       answer(R"({"executingAssignmentId":"a","policyStatus":"loaded","policy":{"enabled":true}})"),
       false, StatusCase::working, keeps_sharing, true, true},
  };
  for (const auto& row : rows) {
    const MenuModel model = menu_model(row.status, row.hub);
    // This checks which case was chosen, not its wording, so a reworded sentence needs changing
    // only in the table of sentences above.
    EXPECT_EQ(model.status_line, status_line(row.line)) << row.name;
    EXPECT_EQ(model.quit_label, row.quit) << row.name;
    EXPECT_EQ(model.contribute_enabled, row.enabled) << row.name;
    EXPECT_EQ(model.contribute_checked, row.checked) << row.name;
  }
}

// Each comparison alters one field and keeps the other three. If equality skipped a field, a
// change in that field alone would pass for no change.
TEST(TrayMenuModel, ModelsAreEqualOnlyWhenAllFourFieldsAre) {
  const MenuModel base{"a", "b", true, false};
  // The extra brackets keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_EQ(base, (MenuModel{"a", "b", true, false}));
  EXPECT_NE(base, (MenuModel{"x", "b", true, false}));
  EXPECT_NE(base, (MenuModel{"a", "x", true, false}));
  EXPECT_NE(base, (MenuModel{"a", "b", false, false}));
  EXPECT_NE(base, (MenuModel{"a", "b", true, true}));
}

// The first entry is the program name and is skipped even when it reads "--at-login". After it the
// position does not matter, but the match is exact: no "=value" tail, no other letter case, no
// surrounding space.
TEST(LaunchedAtLogin, OnlyAWholeArgumentAfterTheProgramNameCounts) {
  using Args = std::vector<std::string_view>;
  EXPECT_TRUE(launched_at_login(Args{"wendlefax", "--at-login"}));
  EXPECT_TRUE(launched_at_login(Args{"wendlefax", "wendlefax://open", "--at-login"}));
  EXPECT_FALSE(launched_at_login(Args{"--at-login"}));
  EXPECT_FALSE(launched_at_login(Args{"--at-login", "x"}));
  EXPECT_FALSE(launched_at_login(Args{"wendlefax", "--at-login=yes"}));
  EXPECT_FALSE(launched_at_login(Args{"wendlefax", "--AT-LOGIN"}));
  EXPECT_FALSE(launched_at_login(Args{"wendlefax", " --at-login"}));
  // An empty list has no program name to skip, so the skip must not assume that a first entry
  // exists.
  EXPECT_FALSE(launched_at_login(Args{}));
  // This array has no null entry at its end, unlike the argv given to main, so the overload has to
  // stop at the count it is given.
  const char* argv[] = {"wendlefax", "--at-login"};
  EXPECT_TRUE(launched_at_login(2, argv));
  // With a count of 1 the flag is still in the array but lies beyond the count, so it must not be
  // seen.
  EXPECT_FALSE(launched_at_login(1, argv));
}

}  // namespace
