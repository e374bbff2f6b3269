// Asks through a daemon against a fake daemon speaking the consume-chat verbs: the frames
// emitted, in order, the ask's answer, and the ask's own failures.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "memberships/commands.hpp"
#include "memberships/daemon_ask.hpp"
#include "support/fake_agent.hpp"
#include "support/fake_chat_job.hpp"
#include "support/membership_kit.hpp"
#include "support/recording_services.hpp"
#include "support/table_command.hpp"

namespace {

using namespace std::chrono_literals;
using wf::json::Value;
using wf::memberships::AskTiming;
using wf::memberships::DaemonAsk;
using wf::test::AgentAnswer;
using wf::test::FakeAgent;

// Builds the opening frame expected after the fixture's `started` answer, so group, model digest
// and routing must stay equal to the values there. Members the daemon left out, such as
// "sealedTo", are expected as null and not as missing.
Value start_frame_of(const std::string& job) {
  return Value{{"choices", Value::array({Value{{"delta", {{"content", ""}}}}})},
               {"zelph",
                {{"groupId", "g-1"},
                 {"jobId", job},
                 {"modelDigest", "sha256:m"},
                 {"partialTextUnverified", true},
                 {"promptCustody", nullptr},
                 {"retrieval", nullptr},
                 {"routing", {{"members", 2}}},
                 {"sealedTo", nullptr},
                 {"trustBasis", nullptr}}}};
}

Value text_of(const std::string& text) {
  return Value{{"choices", Value::array({Value{{"delta", {{"content", text}}}}})}};
}

// Joins a fake daemon to an ask aimed at its socket. A test scripts the daemon's answers by verb,
// calls run(), then compares the frames, the answer and the requests the daemon received.
class DaemonAsks : public ::testing::Test {
 protected:
  struct Outcome {
    wf::Result<Value> answer;
    std::vector<Value> frames;
  };
  // The ask blocks until it has ended, so the callback may fill a local by reference. Frames are
  // kept in the order they were emitted, which the tests check by index.
  Outcome run() {
    Outcome out;
    out.answer = wf::memberships::membership_ask_blocking(
        ask, [&](Value frame) { out.frames.push_back(std::move(frame)); }, timing);
    return out;
  }

  // Declared first because the daemon and the ask below both take their socket path from it while
  // they are being constructed. Destruction runs the other way, so the daemon goes before the home
  // it lives in.
  wf::test::MembershipHome m;
  FakeAgent daemon{m.socket_for("guest-1")};
  // The spaces around the prompt and the 9000 tokens are deliberate inputs: the first test expects
  // the spaces to reach the daemon untouched and the token count to arrive as 4096.
  DaemonAsk ask{m.socket_for("guest-1"),
                "the membership's daemon",
                "guest-1",
                " why? ",
                9000,
                "pool/auto",
                std::nullopt};
  // The short pause keeps repeated polls quick, and the long deadline stays out of the way of the
  // tests that are not about it. The deadline test sets it to zero itself.
  AskTiming timing{.deadline = 60s, .poll_pause = 1ms, .receive_seconds = 2};
  AgentAnswer started = AgentAnswer::ok({{"jobId", "j-1"},
                                         {"groupId", "g-1"},
                                         {"modelDigest", "sha256:m"},
                                         {"routing", {{"members", 2}}}});
};

TEST_F(DaemonAsks, TextStreamsAsFramesThroughPollFailuresUntilTheJobIsDone) {
  daemon.on("consume-chat-start", started);
  // The five polls are a good one, a closed connection, a line that is not JSON, a negative total
  // length and the final one. The three bad ones in the middle stay below the five failures in a
  // row that would end the ask.
  daemon.on_sequence("consume-chat-poll",
                     {AgentAnswer::ok({{"appended", "Hel"}, {"totalLength", 3}, {"done", false}}),
                      AgentAnswer::close(), AgentAnswer::line("garbage"),
                      AgentAnswer::ok({{"appended", ""}, {"totalLength", -1}}),
                      AgentAnswer::ok({{"appended", "lo"},
                                       {"totalLength", 5},
                                       {"done", true},
                                       {"tokensGenerated", 2},
                                       {"promptCustody", "sealed"},
                                       {"verification", {{"outputDigest", "sha256:o"}}}})});
  auto [answer, frames] = run();
  ASSERT_TRUE(answer) << answer.error();
  // Four frames come from five polls: the start, "Hel", "lo" and the finish. The three polls in
  // between add none.
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], start_frame_of("j-1"));
  EXPECT_EQ(frames[1], text_of("Hel"));
  EXPECT_EQ(frames[2], text_of("lo"));
  // The digest is lifted out of the last poll's "verification" object into the closing frame,
  // whose delta is empty because the text has already been sent.
  EXPECT_EQ(
      frames[3],
      (Value{
          {"choices", Value::array({Value{{"delta", Value::object()}, {"finish_reason", "stop"}}})},
          {"zelph",
           {{"jobId", "j-1"}, {"outputDigest", "sha256:o"}, {"partialTextUnverified", true}}}}));
  // The answer merges both sources: routing and model digest come from the start, tokens and
  // custody from the last poll. "promptCustody" was null in the start frame and is "sealed" here.
  // The frame count includes the start and finish frames.
  EXPECT_EQ(*answer, (Value{{"finishReason", "stop"},
                            {"frames", 4},
                            {"groupId", "g-1"},
                            {"jobId", "j-1"},
                            {"membershipId", "guest-1"},
                            {"modelDigest", "sha256:m"},
                            {"promptCustody", "sealed"},
                            {"promptTokens", nullptr},
                            {"refusal", nullptr},
                            {"refused", false},
                            {"retrieval", nullptr},
                            {"routing", {{"members", 2}}},
                            {"sealedTo", nullptr},
                            {"structuralVerificationOnly", true},
                            {"text", "Hello"},
                            {"tokensGenerated", 2},
                            {"trustBasis", nullptr},
                            {"truncated", false}}));
  auto starts = daemon.requests("consume-chat-start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].parsed->at("consume"),
            (Value{{"maxTokens", 4096}, {"modelDigest", "pool/auto"}, {"prompt", " why? "}}));
  std::vector<Value> afters;
  for (const auto& poll : daemon.requests("consume-chat-poll")) {
    afters.push_back(poll.parsed->at("consume"));
  }
  // "after" is the total length last accepted. The first poll asks from 0 and gets 3; the closed,
  // garbled and negative ones leave it at 3, so the final poll also asks from 3 and no text is
  // lost or repeated.
  const Value at3{{"after", 3}, {"jobId", "j-1"}};
  EXPECT_EQ(afters,
            (std::vector<Value>{Value{{"after", 0}, {"jobId", "j-1"}}, at3, at3, at3, at3}));
}

// A refusal is an answer, not an error: the call succeeds with "refused" set, and the last frame
// carries the code and message in place of a finish reason.
TEST_F(DaemonAsks, RefusalsEndTheAskWithOneRefusalFrame) {
  struct Case {
    const char* name;
    std::vector<AgentAnswer> polls;
    AgentAnswer start;
    Value frame_error;
    std::size_t frames;
    std::string text;
  };
  // An empty object has no "ok" status and so counts as a refusal, with the code "refused" and a
  // stock sentence filled in. A refusal with a code but no message keeps its code and gets the
  // same sentence. The polling row has three frames: start, "par" and the error.
  const std::vector<Case> cases = {
      {"at start",
       {},
       AgentAnswer::refused("no_models", "no model is warm"),
       Value{{"code", "no_models"}, {"message", "no model is warm"}},
       1,
       ""},
      {"at start without words",
       {},
       AgentAnswer::json(Value::object()),
       Value{{"code", "refused"}, {"message", "the membership's daemon refused the ask"}},
       1,
       ""},
      {"while polling",
       {AgentAnswer::ok({{"appended", "par"}, {"totalLength", 3}}),
        AgentAnswer::refused("job_lost")},
       AgentAnswer::ok({{"jobId", "j-2"}}),
       Value{{"code", "job_lost"}, {"message", "the membership's daemon refused the ask"}},
       3,
       "par"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    daemon.on("consume-chat-start", c.start);
    // Rows refused at the start have no polls to script.
    if (!c.polls.empty()) daemon.on_sequence("consume-chat-poll", c.polls);
    auto [answer, frames] = run();
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(frames.size(), c.frames);
    EXPECT_EQ(frames.back(), (Value{{"error", c.frame_error}, {"zelph", Value::object()}}));
    EXPECT_EQ(answer->at("refused"), true);
    EXPECT_EQ(answer->at("frames"), c.frames);
    EXPECT_EQ(answer->at("text"), c.text);
    // A job id exists only once the start was accepted, and then the start frame precedes the
    // error frame, so more than one frame means the id must be in the answer.
    EXPECT_EQ(answer->contains("jobId"), c.frames > 1);
    EXPECT_EQ(answer->at("refusal").value("status", "") == "ok", false);
  }
}

TEST_F(DaemonAsks, FiveFailedPollsInARowTheDeadlineAndAMissingJob) {
  daemon.on("consume-chat-start", started);
  // A connection closed without an answer is reported as a response that was not JSON. The fifth
  // such poll in a row ends the ask with an error quoting that last failure, and the start frame
  // has already gone out by then.
  daemon.on("consume-chat-poll", AgentAnswer::close());
  auto [lost, lost_frames] = run();
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(),
            "the membership's daemon stopped answering chat polls (5 consecutive failures): "
            "control response was not JSON");
  EXPECT_EQ(lost_frames.size(), 1u);
  EXPECT_EQ(daemon.requests("consume-chat-poll").size(), 5u);

  // Replaces the closing answer with one that gives text but never says it is done, so the
  // deadline is what ends the ask.
  daemon.on("consume-chat-poll", AgentAnswer::ok({{"appended", "x"}, {"totalLength", 1}}));
  // Even a deadline of zero lets one poll through: the three frames are the start, the text "x"
  // and the finish. Running out of time is a truncated answer, not an error.
  timing.deadline = 0ms;
  auto [late, late_frames] = run();
  ASSERT_TRUE(late) << late.error();
  EXPECT_EQ(late->at("truncated"), true);
  EXPECT_EQ(late->at("finishReason"), "deadline");
  ASSERT_EQ(late_frames.size(), 3u);
  // The two reasons differ on purpose in this check: the frame says "length", while the answer
  // above says "deadline".
  EXPECT_EQ(late_frames[2].at("choices")[0].at("finish_reason"), "length");

  // A job id that is a number counts as no job at all. It is checked before the start frame is
  // emitted, so the page sees nothing of this ask.
  daemon.on("consume-chat-start", AgentAnswer::ok({{"jobId", 7}}));
  auto [nojob, nojob_frames] = run();
  ASSERT_FALSE(nojob);
  EXPECT_EQ(nojob.error(), "the daemon's answer named no job");
  EXPECT_TRUE(nojob_frames.empty());
}

TEST_F(DaemonAsks, TheCommandEmitsEveryFrameAsAPoolAskEventBeforeItAnswers) {
  // The guest entry is the one the ask goes through. The worker entry exists so that the last
  // refusal below is about its kind and not about an unknown id.
  m.record(m.entry("guest-1", "guest"));
  m.record(m.entry("public", "worker"));
  wf::test::serve_chat_job(daemon, "j-9", {"h", "i"});
  wf::test::RecordingServices page;
  auto answer = wf::test::run_table_call(
      wf::memberships::memberships_commands(), "membership_ask",
      Value{{"askId", "a-1"}, {"id", "guest-1"}, {"prompt", "hello"}, {"maxTokens", 0}}, "",
      nullptr, page);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->at("text"), "hi");
  EXPECT_EQ(answer->at("jobId"), "j-9");
  auto events = page.payloads("pool-ask");
  // Start, "h", "i" and finish make four events, and each must carry the ask id by which the page
  // can tell one ask from another.
  ASSERT_EQ(events.size(), 4u);
  for (const auto& payload : events) EXPECT_EQ(payload.at("askId"), "a-1");
  // The call asked for 0 tokens and the daemon was sent 1, the lower end of the range whose upper
  // end is 4096.
  EXPECT_EQ(daemon.requests("consume-chat-start")[0].parsed->at("consume").at("maxTokens"), 1);

  // A no-break space counts as blank, so a prompt of nothing else is empty. 16385 characters is
  // one past 16 KiB.
  const std::vector<std::pair<Value, std::string>> refusals = {
      {Value{{"askId", "a b"}, {"id", "guest-1"}, {"prompt", "q"}, {"maxTokens", 5}},
       "the ask id must be short and alphanumeric"},
      {Value{{"askId", ""}, {"id", "guest-1"}, {"prompt", " \u00a0 "}, {"maxTokens", 5}},
       "the prompt is empty or longer than 16 KiB"},
      {Value{
           {"askId", ""}, {"id", "guest-1"}, {"prompt", std::string(16385, 'q')}, {"maxTokens", 5}},
       "the prompt is empty or longer than 16 KiB"},
      {Value{{"askId", ""}, {"id", "public"}, {"prompt", "q"}, {"maxTokens", 5}},
       "an ask through a membership goes to a guest membership; the home asks its own hub"},
  };
  for (const auto& [args, words] : refusals) {
    auto refused = wf::test::run_table_call(wf::memberships::memberships_commands(),
                                            "membership_ask", args, "", nullptr, page);
    ASSERT_FALSE(refused) << words;
    EXPECT_EQ(refused.error(), words);
  }
  // Five collections are refused for their number even though one name is empty. A name of 201
  // characters is too long, and a digest of 64 capital letters is refused although its length is
  // right.
  const std::vector<std::pair<Value, std::string>> home_refusals = {
      {Value{{"collections", Value::array({"a", "b", "c", "d", ""})}},
       "a Home ask answers with at most four collections"},
      {Value{{"collections", Value::array({std::string(201, 'c')})}},
       "a collection is named by its id or its name"},
      {Value{{"collections", Value::array()}, {"modelDigest", "sha256:" + std::string(64, 'A')}},
       "the model is pool/auto or a sha256 digest"},
  };
  // The pair is taken by value so that the members shared by the rows can be added to a copy of
  // the arguments while the table stays const.
  for (auto [args, words] : home_refusals) {
    args["askId"] = "h";
    args["prompt"] = "q";
    args["maxTokens"] = 5;
    auto refused = wf::test::run_table_call(wf::memberships::memberships_commands(), "home_ask",
                                            args, "", nullptr, page);
    ASSERT_FALSE(refused) << words;
    EXPECT_EQ(refused.error(), words);
  }
  // The counts are still those of the one successful ask, so the refused ones emitted no event and
  // reached no daemon.
  EXPECT_EQ(page.payloads("pool-ask").size(), 4u);
  EXPECT_EQ(daemon.requests("consume-chat-start").size(), 1u);
}

}  // namespace
