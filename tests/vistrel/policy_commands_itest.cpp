// The policy commands as the page calls them, through the real gate and dispatcher of
// wendlefax-invoke: bare code words for refusals, the argument refusal naming the first bad
// argument and the command, the answers' shapes, and two processes committing the same
// version at once (one wins; the other is told the record changed, or that it is busy).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/json_text.hpp"
#include "support/invoke_tool.hpp"
#include "support/temp_home.hpp"
#include "vistrel_policy/policy_card.hpp"
#include "vistrel_policy/policy_input.hpp"

namespace {

namespace fs = std::filesystem;
namespace vp = wf::vistrel_policy;
using wf::json::Value;
using wf::test::InvokeProcess;

// One call through a script session; the answer line parsed.
Value call(InvokeProcess& process, const std::string& command, const Value& args = Value::object()) {
  // The script protocol is one JSON object per line in each direction, so the text must be
  // compact; a pretty-printed value would be split over several lines.
  process.send(wf::json::compact(Value{{"command", command}, {"args", args}}));
  auto line = process.next_line();
  EXPECT_TRUE(line) << command;
  // A missing line is read as an empty object. That keeps the dereference in the next check
  // harmless: it is evaluated only when parsing fails, and "{}" parses.
  auto parsed = wf::json::parse(line.value_or("{}"));
  EXPECT_TRUE(parsed) << *line;
  // Falling back to an empty object lets the caller's own check for `ok` or `error` report the
  // failure.
  return parsed.value_or(Value::object());
}

// Must describe the same policy as card_of for the same arguments, since the commits below send
// the two together. Everything except the microphone and the ceiling stays at its most closed
// setting.
Value proposal(bool microphone, std::uint64_t ceiling = 0) {
  return Value{{"mediaDestinationGrants", Value::array()},
               {"microphoneAllowed", microphone},
               {"roomAudience", Value{{"kind", "nobody"}}},
               {"dailyGenerationMicroCredits", ceiling},
               {"generatorAllowlist", Value::array()}};
}

// Renders the card in the test process, so a commit can be sent without a preview first. The
// fields not set here keep their defaults, which have to mean the same as the empty lists and the
// `nobody` audience in proposal.
std::string card_of(bool microphone, std::uint64_t ceiling = 0) {
  vp::PolicyInput p;
  p.microphone_allowed = microphone;
  p.daily_generation_micro_credits = ceiling;
  return vp::render_card(p).sha256;
}

class PolicyCommands : public ::testing::Test {
 protected:
  // The record is read straight from disk to check the digests that the commands report.
  fs::path record() const { return home.personal_dir() / "config" / "vistrel" / "policy.json"; }
  // A member of the fixture, so each test gets its own home, and it exists before the test body
  // starts a process.
  wf::test::TempHome home;
};

// Version and digest travel as they do for the page: read gives the expected version, preview
// gives the normalised policy and its card digest, and commit sends all of them back with the
// acknowledgement.
TEST_F(PolicyCommands, ReadPreviewCommitThroughTheDispatcher) {
  InvokeProcess page({"--script", "-"});
  Value read = call(page, "vistrel_policy_read");
  ASSERT_TRUE(read.contains("ok")) << read;
  EXPECT_EQ(read["ok"]["state"], "missing");
  // With no record there is still a version to expect: revision 0, and the word `missing` in place
  // of a digest.
  EXPECT_EQ(read["ok"]["version"], (Value{{"revision", 0}, {"fileSha256", "missing"}}));
  EXPECT_EQ(read["ok"]["effective"].size(), 6u);

  // Kept as its own copy because it is used again after the commit, when it has become stale.
  const Value expected = read["ok"]["version"];
  Value preview = call(page, "vistrel_policy_preview", {{"expected", expected}, {"proposed", proposal(true, 1500000)}});
  ASSERT_TRUE(preview.contains("ok")) << preview;
  EXPECT_EQ(preview["ok"]["card"]["schemaVersion"], "zelph.vistrel-policy-card/1");
  // Equality with the locally rendered card is what lets the two-process test rely on card_of.
  EXPECT_EQ(preview["ok"]["card"]["sha256"], card_of(true, 1500000));
  // A preview must not move the version; otherwise the commit that follows would already be stale.
  EXPECT_EQ(preview["ok"]["version"], expected);

  // Sends the policy as the preview returned it, not the original proposal, so what is committed
  // is what the card was made from.
  Value committed = call(page, "vistrel_policy_commit",
                         {{"expected", expected},
                          {"proposed", preview["ok"]["configured"]},
                          {"cardSha256", preview["ok"]["card"]["sha256"]},
                          {"acknowledged", true}});
  ASSERT_TRUE(committed.contains("ok")) << committed;
  EXPECT_EQ(committed["ok"]["state"], "configured");
  EXPECT_EQ(committed["ok"]["version"]["revision"], 1);
  // The digest covers the bytes of the file itself, so a change in how the record is written
  // changes the version too.
  EXPECT_EQ(committed["ok"]["version"]["fileSha256"], vp::sha256_hex(wf::test::read_file(record())));
  EXPECT_EQ(committed["ok"]["configured"]["dailyGenerationMicroCredits"], 1500000);

  // The same expected version again is stale; the message stays native.
  Value stale = call(page, "vistrel_policy_preview", {{"expected", expected}, {"proposed", proposal(false)}});
  EXPECT_EQ(stale, (Value{{"error", "vistrel_policy_stale"}}));
  // Uses the new version, so staleness cannot be the reason for the refusal. The ceiling is 2^53,
  // one past 9007199254740991, the largest integer JavaScript holds safely.
  Value invalid = call(page, "vistrel_policy_preview",
                       {{"expected", committed["ok"]["version"]}, {"proposed", proposal(false, 9007199254740992ULL)}});
  EXPECT_EQ(invalid, (Value{{"error", "vistrel_policy_invalid"}}));
  // End of input is what ends a script session; it has to come before the wait for the exit code.
  page.close_input();
  EXPECT_EQ(page.wait(), 0);
}

TEST_F(PolicyCommands, ArgumentRefusalsNameTheFirstBadArgumentAndTheCommand) {
  InvokeProcess page({"--script", "-"});
  // `proposed` and `cardSha256` are missing as well, so several refusals are possible. Only the
  // one for `expected` may come back.
  Value both_bad = call(page, "vistrel_policy_commit", {{"expected", 5}, {"acknowledged", "yes"}});
  ASSERT_TRUE(both_bad.contains("error"));
  const std::string text = both_bad["error"];
  // Only the start is fixed, as the text after the colon depends on what is wrong with the value.
  EXPECT_TRUE(text.starts_with("invalid args `expected` for command `vistrel_policy_commit`: ")) << text;
  Value extra = call(page, "vistrel_policy_preview",
                     {{"expected", {{"revision", 0}, {"fileSha256", "missing"}, {"x", 1}}}, {"proposed", proposal(false)}});
  EXPECT_NE(std::string(extra["error"]).find("unknown field `x`"), std::string::npos) << extra;
  // The arguments all have the right types here, so this gets past the argument check; an id that
  // is no UUID then counts as a stale review and gets a bare code word.
  Value recovery = call(page, "vistrel_policy_recovery_commit",
                        {{"expected", {{"damage", "initializedPolicyMissing"}, {"fileSha256", "missing"}}},
                         {"recoveryReviewId", "not-a-uuid"},
                         {"cardSha256", "x"},
                         {"acknowledged", true}});
  EXPECT_EQ(recovery, (Value{{"error", "vistrel_policy_recovery_stale"}}));
  // The other arguments are left out, yet the refusal must still name `expected`: an unknown
  // damage word is found before the gaps.
  Value bad_damage = call(page, "vistrel_policy_recovery_commit",
                          {{"expected", {{"damage", "other"}, {"fileSha256", "missing"}}}});
  EXPECT_TRUE(std::string(bad_damage["error"]).starts_with(
      "invalid args `expected` for command `vistrel_policy_recovery_commit`: "));
  // Nothing has been committed in this home, and a record that is merely missing needs no
  // recovery.
  EXPECT_EQ(call(page, "vistrel_policy_recovery_preview"),
            (Value{{"error", "vistrel_policy_recovery_not_required"}}));
  page.close_input();
  EXPECT_EQ(page.wait(), 0);
}

// Both processes share the fixture's home and therefore one record. The order in which they reach
// it is left open, so the test checks only what must hold in either order.
TEST_F(PolicyCommands, TwoProcessesCommittingTheSameVersionAtOnce) {
  InvokeProcess first({"--script", "-"});
  InvokeProcess second({"--script", "-"});
  // Brings the record to revision 1 first, so the rounds replace an existing file and do not
  // create one.
  Value setup = call(first, "vistrel_policy_commit",
                     {{"expected", {{"revision", 0}, {"fileSha256", "missing"}}},
                      {"proposed", proposal(false)},
                      {"cardSha256", card_of(false)},
                      {"acknowledged", true}});
  ASSERT_TRUE(setup.contains("ok")) << setup;
  Value version = setup["ok"]["version"];
  int stale = 0;
  int busy = 0;
  for (int round = 0; round < 12; ++round) {
    // Each process saves other choices over the same version; both lines go out before
    // either answer is read.
    auto line = [&](std::uint64_t ceiling) {
      // The ceiling goes into both the proposal and the card, so each process sends a commit that
      // would be accepted on its own. `version` is captured by reference and holds the last
      // winner's.
      return wf::json::compact(Value{{"command", "vistrel_policy_commit"},
                                     {"args",
                                      {{"expected", version},
                                       {"proposed", proposal(true, ceiling)},
                                       {"cardSha256", card_of(true, ceiling)},
                                       {"acknowledged", true}}}});
    };
    // The ceilings differ (1000 against 2000 in round 0), so the two commits carry different
    // contents.
    first.send(line(1000 + round));
    second.send(line(2000 + round));
    auto a = wf::json::parse(first.next_line().value_or("{}"));
    // The processes answer on separate streams, so reading the second after the first loses
    // nothing, whichever finished earlier.
    auto b = wf::json::parse(second.next_line().value_or("{}"));
    ASSERT_TRUE(a && b);
    const bool a_won = a->contains("ok");
    const bool b_won = b->contains("ok");
    // Exactly one must win. Two wins would mean a lost update, and no win would mean that both
    // gave up. Fatal, because the lines below read `ok` from one answer and `error` from the
    // other.
    ASSERT_NE(a_won, b_won) << "round " << round << ": " << *a << " / " << *b;
    const Value& winner = a_won ? *a : *b;
    const std::string loser = (a_won ? *b : *a)["error"];
    EXPECT_TRUE(loser == "vistrel_policy_stale" || loser == "vistrel_policy_busy") << loser;
    (loser == "vistrel_policy_stale" ? stale : busy) += 1;
    // One step per round: round 0 goes from 1 to 2, and the twelfth round ends at 13.
    EXPECT_EQ(winner["ok"]["version"]["revision"], version["revision"].get<int>() + 1);
    // Taken after both answers, so it also shows that the loser left the winner's file as it was.
    EXPECT_EQ(winner["ok"]["version"]["fileSha256"], vp::sha256_hex(wf::test::read_file(record())));
    // The next round has to start from the winner's version; with the old one both commits would
    // be refused.
    version = winner["ok"]["version"];
  }
  // How the losses divide depends on timing, so only their sum is fixed.
  EXPECT_EQ(stale + busy, 12);
  first.close_input();
  second.close_input();
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);
}

}  // namespace
