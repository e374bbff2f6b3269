// Answers that are typed records reach the page in their declared member order, byte for byte,
// through the real gate, dispatcher and reply of wendlefax-invoke; values the native side
// builds keep their keys sorted.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "support/invoke_tool.hpp"
#include "support/temp_home.hpp"
#include "vistrel_policy/policy_card.hpp"
#include "vistrel_policy/policy_input.hpp"

namespace {

using wf::test::run_invoke;

class RecordAnswers : public ::testing::Test {
 protected:
  wf::test::TempHome home;
};

std::string one_answer(const std::string& command, const std::string& args) {
  auto run = run_invoke({command, args});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines.size(), 1u) << command << ": " << run.err;
  return run.lines.empty() ? std::string() : run.lines[0];
}

TEST_F(RecordAnswers, ScreenApprovalAnswersCarryKindThenCode) {
  const std::string allowance =
      R"({"rateLimitPerMinute":1,"dailyCompletionTokenBudget":2,"dailyJobBudget":3,"lifetimeSeconds":4})";
  struct Case {
    std::string command;
    std::string args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"screen_approval_confirm", R"({"handle":"h"})", R"({"ok":{"kind":"refused","code":"unavailable"}})"},
      {"screen_approval_list", "{}", R"({"ok":{"kind":"unavailable","code":"unavailable"}})"},
      {"screen_approval_prepare",
       R"({"input":{"ceremonyId":"c","code":"123456","allowance":)" + allowance + "}}",
       R"({"ok":{"kind":"unavailable","code":"unavailable"}})"},
      {"screen_approval_prepare_revoke", R"({"input":{"credentialId":"x"}})",
       R"({"ok":{"kind":"unavailable","code":"unavailable"}})"},
      {"screen_join_offer", R"({"input":{"action":"withdraw","offerId":"x"}})",
       R"({"ok":{"kind":"unavailable","code":"unavailable"}})"},
      // A built value beside them: the bare false.
      {"screen_approval_available", "{}", R"({"ok":false})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(one_answer(c.command, c.args), c.line) << c.command;
  }
}

const std::string unavailable_effective =
    R"({"media":{"available":false,"code":"vistrel_media_disabled"},)"
    R"("microphone":{"available":false,"code":"vistrel_microphone_disabled"},)"
    R"("rooms":{"available":false,"code":"vistrel_rooms_disabled"},)"
    R"("budget":{"available":false,"code":"vistrel_budget_disabled"},)"
    R"("generators":{"available":false,"code":"vistrel_generators_disabled"},)"
    R"("live":{"available":false,"code":"vistrel_live_disabled"}})";

TEST_F(RecordAnswers, ThePolicyViewAndPreviewKeepTheirDeclaredOrder) {
  EXPECT_EQ(one_answer("vistrel_policy_read", "{}"),
            R"({"ok":{"state":"missing","version":{"revision":0,"fileSha256":"missing"},)"
            R"("configured":{"mediaDestinationGrants":[],"microphoneAllowed":false,)"
            R"("roomAudience":{"kind":"nobody"},"dailyGenerationMicroCredits":0,)"
            R"("generatorAllowlist":[]},"effective":)" +
                unavailable_effective + "}}");

  wf::vistrel_policy::PolicyInput choices;
  choices.microphone_allowed = true;
  choices.daily_generation_micro_credits = 1'500'000;
  const auto card = wf::vistrel_policy::render_card(choices);
  const std::string proposed =
      R"({"mediaDestinationGrants":[],"microphoneAllowed":true,"roomAudience":{"kind":"nobody"},)"
      R"("dailyGenerationMicroCredits":1500000,"generatorAllowlist":[]})";
  EXPECT_EQ(one_answer("vistrel_policy_preview",
                       R"({"expected":{"revision":0,"fileSha256":"missing"},"proposed":)" + proposed + "}"),
            R"({"ok":{"version":{"revision":0,"fileSha256":"missing"},"configured":)" + proposed +
                R"(,"effective":)" + unavailable_effective +
                R"(,"card":{"schemaVersion":"zelph.vistrel-policy-card/1","rendered":)" +
                wf::json::compact(wf::json::Value(card.rendered)) + R"(,"sha256":")" + card.sha256 +
                "\"}}}");
}

}  // namespace
