// The streamed pool ask against the stand-in hub over TLS: event streams cut at awkward
// places, written with carriage returns, refused in the stream, ended without the marker or
// overflowing a bound; every frame reaches the page as a "pool-ask" event, in order and before
// the answer, and nothing comes after it. Also the checks made before anything is sent, the
// request the hub receives and the answers of a refused request.

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hub/commands.hpp"
#include "core/app_services.hpp"
#include "support/hub_home.hpp"
#include "support/table_command.hpp"

namespace {

using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubKit;

// What the page would see, in order: each event, then the answer. It stands in for the
// shell's services, which carry each event to the page.
class PageLog : public wf::AppServices {
 public:
  // Events and the answer go into one list under one lock, so their positions give the order even
  // if events come from another thread.
  void emit_to_main(std::string_view event, const Value& payload) override {
    std::lock_guard lock(m_mutex);
    m_entries.push_back(Value{{"event", event}, {"payload", payload}});
  }
  // Adds the mark that closes an ask. An event emitted after the command returned would land
  // behind it, and the check on the last entry would fail.
  void answered() {
    std::lock_guard lock(m_mutex);
    m_entries.push_back(Value{{"answer", true}});
  }
  // Returns a copy made under the lock, so a test can walk the entries while the log may still
  // grow.
  std::vector<Value> entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Value> m_entries;
};

// Goes through the command table by name, as a page's call would, and not straight to the function
// behind it.
wf::Result<Value> ask(PageLog& log, const Value& args) {
  auto answer = wf::test::run_table_call(wf::hub::hub_commands(), "hub_pool_ask", args, {},
                                         nullptr, log);
  // Runs for successes and errors alike, so each ask leaves exactly one answer entry.
  log.answered();
  return answer;
}

Value ask_args(std::string ask_id = "ask-1", std::string prompt = "why is the sky blue?") {
  return Value{{"askId", std::move(ask_id)}, {"maxTokens", 512}, {"prompt", std::move(prompt)}};
}

// The blank line ends the event. Compact JSON escapes line feeds inside strings, so a frame always
// fits on its single data line.
std::string event(const Value& frame) { return "data: " + wf::json::compact(frame) + "\n\n"; }

// Without a finish argument the field is present but null, as in a stream that is still running.
Value chunk(const std::string& text, const Value& finish = nullptr) {
  return Value{{"choices", Value::array({{{"delta", {{"content", text}}}, {"finish_reason", finish}}})}};
}

// Each case sets either summary_fields or error. The test reads summary_fields without a check
// whenever error is absent, so a case with neither would be undefined behaviour.
struct StreamCase {
  std::string name;
  std::vector<std::string> pieces;
  std::vector<Value> frames;             // the frames the page must get, in order
  // A partial list: keys not named here are not compared, only counted.
  std::optional<Value> summary_fields;   // fields the summary must hold
  std::optional<std::string> error;      // or the error the ask ends with
};

std::vector<StreamCase> stream_cases() {
  std::vector<StreamCase> cases;

  {
    // This choice has no finish_reason key at all, and the job data sits beside the choices, so
    // the reader has to cope with both.
    const Value first = Value{{"choices", Value::array({{{"delta", {{"content", "Ray"}}}}})},
                              {"zelph", {{"jobId", "job-7"}, {"routing", {{"reason", "chat"}}}}}};
    const Value second = chunk("leigh — ünïcode", "stop");
    const Value third = Value{{"choices", Value::array()}, {"usage", {{"completion_tokens", 9}}}};
    // The comment, event and id lines share a block with a data line and must not change its
    // frame. The "late" chunk follows the marker and must be neither emitted nor added to the
    // text.
    const std::string stream = event(first) + ": a comment\nevent: delta\n" + event(second) +
                               "id: 3\n" + event(third) + "data: [DONE]\n\n" + event(chunk("late"));
    // Cut inside a field name, between the two line feeds of a boundary, inside a two-byte
    // character and one byte at a time around the marker.
    const std::size_t in_name = 3;
    // The event ends in two line feeds, so its size less one puts the first at the end of one
    // piece and the second at the start of the next.
    const std::size_t between = event(first).size() - 1;
    // find gives the first byte of the character and the added 1 moves to its second. This relies
    // on compact JSON leaving non-ASCII text unescaped; otherwise find would return npos and the
    // cut would wrap to 0.
    const std::size_t in_char = stream.find("ü") + 1;
    const std::size_t marker = stream.find("[DONE]");
    // substr takes a length, hence the differences. The cuts must stay in rising order, or a
    // difference would wrap around and the pieces would no longer add up to the stream.
    std::vector<std::string> pieces{stream.substr(0, in_name), stream.substr(in_name, between - in_name),
                                    stream.substr(between, in_char - between),
                                    stream.substr(in_char, marker - in_char)};
    for (std::size_t at = marker; at < stream.size(); ++at) pieces.push_back(stream.substr(at, 1));
    // The summary is gathered across frames: the text from the first two, the finish reason from
    // the second, the token count from the third, which has no choices, and the job and routing
    // from the first.
    cases.push_back({"split across frame boundaries", pieces, {first, second, third},
                     Value{{"text", "Rayleigh — ünïcode"}, {"finishReason", "stop"}, {"frames", 3},
                           {"tokensGenerated", 9}, {"jobId", "job-7"},
                           {"routing", {{"reason", "chat"}}}, {"refused", false},
                           {"truncated", false}, {"structuralVerificationOnly", true}},
                     std::nullopt});
  }
  {
    // Lines may end in a carriage return; only two line feeds end an event, so the events cut
    // by "\r\n\r\n" never end and are dropped with the body.
    const Value crlf = chunk("crlf", "length");
    // In the first piece "\r\n\n" has two adjacent line feeds once the line is done, so that event
    // ends. The marker in the last piece never ends either, yet the ask succeeds when the body
    // does. A finish reason of "length" is what sets truncated.
    cases.push_back({"carriage returns",
                     {"data: " + wf::json::compact(crlf) + "\r\n\n",
                      "data: " + wf::json::compact(chunk("never")) + "\r\n\r\n",
                      "data: [DONE]\r\n\r\n"},
                     {crlf},
                     Value{{"text", "crlf"}, {"finishReason", "length"}, {"truncated", true},
                           {"frames", 1}},
                     std::nullopt});
  }
  {
    const Value refusal{{"error",
                         {{"code", "no_capacity"},
                          {"message", "no member can serve this now"},
                          {"zelph", {{"jobId", "job-9"}, {"promptCustody", "sealed"}}}}}};
    // The refusal is itself emitted and counted, which makes 2 frames, and reading stops there.
    // The ask still succeeds, with refused set and the text so far kept, and the job id is taken
    // from inside the error object.
    cases.push_back({"a refusal frame",
                     {event(chunk("partial")), event(refusal), event(chunk("after the refusal")),
                      "data: [DONE]\n\n"},
                     {chunk("partial"), refusal},
                     Value{{"refused", true}, {"refusal", refusal["error"]}, {"frames", 2},
                           {"text", "partial"}, {"jobId", "job-9"}, {"promptCustody", "sealed"}},
                     std::nullopt});
  }
  {
    // Three of the five events count: 42 is valid JSON although no object, and the two data lines
    // join to "{\n}", an empty object. Text that is not JSON is skipped, and the last chunk is
    // lost because no blank line ends it.
    cases.push_back({"no end marker",
                     {event(Value(42)), "data: not json\n\n", "data: {\ndata: }\n\n",
                      event(chunk("kept")), "data: " + wf::json::compact(chunk("dropped"))},
                     {Value(42), Value::object(), chunk("kept")},
                     Value{{"frames", 3}, {"text", "kept"}, {"finishReason", nullptr},
                           {"tokensGenerated", nullptr}, {"refused", false}},
                     std::nullopt});
  }
  {
    std::vector<std::string> pieces{event(chunk("before"))};
    // No two line feeds are adjacent, so all 70 pieces pile up as one unfinished event: 70 times
    // 16,394 bytes is 1,147,580. The frame before them has already reached the page.
    for (int i = 0; i < 70; ++i) pieces.push_back("data: " + std::string(16384, 'x') + "\r\n\r\n");
    cases.push_back({"a pending event over its bound", pieces, {chunk("before")}, std::nullopt,
                     "the answer stream sent an oversized event"});
  }
  {
    std::vector<std::string> pieces;
    std::vector<Value> frames;
    const std::string million(1000000, 'w');
    // Nine chunks are sent and eight expected: the text may reach 8,000,000 bytes, but the ninth
    // would take it to 9,000,000, and the chunk that crosses the bound is not emitted.
    for (int i = 0; i < 9; ++i) pieces.push_back(event(chunk(million)));
    for (int i = 0; i < 8; ++i) frames.push_back(chunk(million));
    cases.push_back({"text over its bound", pieces, frames, std::nullopt,
                     "the answer exceeded the bounded text limit"});
  }
  return cases;
}

TEST(HubPoolAsk, EveryFrameReachesThePageInOrderBeforeTheAnswer) {
  for (const StreamCase& c : stream_cases()) {
    SCOPED_TRACE(c.name);
    // A new hub and log for each case, so entry 0 is always this case's first event.
    HubKit kit;
    PageLog log;
    kit.hub.on("POST", "/v1/chat/completions", HubAnswer::pieces(200, c.pieces));

    auto answer = ask(log, ask_args());
    kit.hub.stop();
    const std::vector<Value> entries = log.entries();

    // The extra entry is the answer. The check is fatal because the loop below indexes the log by
    // frame number.
    ASSERT_EQ(entries.size(), c.frames.size() + 1);
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      // The outer parentheses keep the preprocessor from splitting the braced value at its commas.
      EXPECT_EQ(entries[i], (Value{{"event", "pool-ask"},
                                   {"payload", {{"askId", "ask-1"}, {"frame", c.frames[i]}}}}))
          << "frame " << i;
    }
    EXPECT_EQ(entries.back(), (Value{{"answer", true}}));
    if (c.error) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(answer.has_value()) << answer.error();
    for (const auto& [key, value] : c.summary_fields->items()) {
      EXPECT_EQ((*answer)[key], value) << key;
    }
    EXPECT_EQ((*answer)["frames"], c.frames.size());
    // The comparison above sees only listed keys, so the count catches a field added or dropped.
    // Refused and finished streams have the same 16 keys; a new summary field means a new number
    // here.
    EXPECT_EQ(answer->size(), 16u) << answer->dump();
  }
}

TEST(HubPoolAsk, SendsOneStreamedChatCompletionForThePool) {
  HubKit kit;
  PageLog log;
  kit.hub.on("POST", "/v1/chat/completions", HubAnswer::pieces(200, {"data: [DONE]\n\n"}));
  // Pairs of the wished limit and the one sent: values are held within 1 and 4096, so 0 becomes 1
  // and 70000 becomes 4096.
  for (const auto& [wished, sent] : std::vector<std::pair<std::uint32_t, int>>{
           {0, 1}, {4096, 4096}, {70000, 4096}}) {
    // An empty ask id is accepted, and the blanks around the prompt must reach the hub untouched.
    auto answer = ask(log, {{"askId", ""}, {"maxTokens", wished}, {"prompt", "  hi there "}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // The hub keeps the requests of earlier rounds, so the newest one is the last.
    const auto request = kit.hub.requests("/v1/chat/completions").back();
    // Compared byte for byte, with the keys in alphabetical order, so an added, missing or
    // reordered field fails.
    EXPECT_EQ(request.body, R"({"max_tokens":)" + std::to_string(sent) +
                                R"(,"messages":[{"content":"  hi there ","role":"user"}],)"
                                R"("model":"pool/auto","stream":true})");
    // Comparing the whole list of values also shows that the header was sent exactly once.
    EXPECT_EQ(request.header_values("x-zelph-pool-id"),
              std::vector<std::string>{std::string(wf::test::test_pool_id)});
    EXPECT_EQ(request.header_values("accept"), std::vector<std::string>{"text/event-stream"});
    EXPECT_EQ(request.header_values("Authorization"),
              std::vector<std::string>{"Bearer " + std::string(wf::test::test_credential)});
  }
}

TEST(HubPoolAsk, RefusesBadAskIdsAndPromptsBeforeSending) {
  HubKit kit;
  PageLog log;
  kit.hub.on("POST", "/v1/chat/completions", HubAnswer::pieces(200, {"data: [DONE]\n\n"}));
  struct Check {
    std::string ask_id;
    std::string prompt;
    std::optional<std::string> error;
  };
  const std::string id_words = "the ask id must be short and alphanumeric";
  const std::string prompt_words = "the prompt is empty or longer than 16 KiB";
  // Both limits are tried on each side: 64 and 65 characters for the id, 16,384 and 16,385 bytes
  // for the prompt. With a bad id and a blank prompt the id's sentence wins, so the id is checked
  // first. A no-break space counts as blank.
  const std::vector<Check> checks{
      {std::string(64, 'a'), "q", std::nullopt},
      {std::string(65, 'a'), "q", id_words},
      {"a_b", "q", id_words},
      {"a_b", " ", id_words},
      {"ok", " \t\u00a0 ", prompt_words},
      {"ok", std::string(16384, 'p'), std::nullopt},
      {"ok", std::string(16385, 'p'), prompt_words},
  };
  std::size_t sent = 0;
  for (const Check& check : checks) {
    SCOPED_TRACE(check.ask_id.substr(0, 8) + " / " + check.prompt.substr(0, 8));
    auto answer = ask(log, ask_args(check.ask_id, check.prompt));
    if (check.error) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), *check.error);
    } else {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      ++sent;
    }
    // The hub's count is a running total, so it must rise by one after an accepted ask and stay
    // put after a refused one.
    EXPECT_EQ(kit.hub.requests("/v1/chat/completions").size(), sent);
  }
}

TEST(HubPoolAsk, ARefusedRequestIsDataAndEmitsNothing) {
  HubKit kit;
  PageLog log;
  // The answers are used up in this order, one for each ask below, so asks and answers must be
  // moved together. The last body is one byte over 256 KiB.
  kit.hub.on_sequence(
      "POST", "/v1/chat/completions",
      {HubAnswer::json(403, {{"error", {{"code", "pool_closed"}}}}),
       HubAnswer::text(404, "no such route \xff"), HubAnswer::json(201, {{"id", 1}}),
       HubAnswer::filler(500, 262145)});
  auto forbidden = ask(log, ask_args());
  ASSERT_TRUE(forbidden.has_value()) << forbidden.error();
  // The whole value is compared: a refused request gives just these three keys, not the summary of
  // a stream.
  EXPECT_EQ(*forbidden, (Value{{"body", {{"error", {{"code", "pool_closed"}}}}},
                               {"httpStatus", 403},
                               {"refused", true}}));
  auto missing = ask(log, ask_args());
  ASSERT_TRUE(missing.has_value()) << missing.error();
  // A body that is not JSON is kept as text under "raw", and its invalid byte ff is replaced by
  // U+FFFD, the bytes ef bf bd, so that the answer can be written as JSON.
  EXPECT_EQ(*missing, (Value{{"body", {{"raw", "no such route \xef\xbf\xbd"}}},
                             {"httpStatus", 404},
                             {"refused", true}}));
  auto created = ask(log, ask_args());
  ASSERT_TRUE(created.has_value()) << created.error();
  // 201 is a success in HTTP, but only 200 opens a stream here; the answer carries the status like
  // a refusal.
  EXPECT_EQ((*created)["httpStatus"], 201);
  auto oversized = ask(log, ask_args());
  // Unlike the three before it, this ask ends in an error: a body over the bound is not passed on
  // in part.
  ASSERT_FALSE(oversized.has_value());
  EXPECT_EQ(oversized.error(), "the hub answered 500 with an oversized body");
  // One log served all four asks, so this loop covers each of them.
  for (const Value& entry : log.entries()) EXPECT_FALSE(entry.contains("event")) << entry;
}

TEST(HubPoolAsk, ABrokenStreamKeepsTheFramesItSent) {
  HubKit kit;
  PageLog log;
  const std::string first = event(chunk("so far"));
  kit.hub.on("POST", "/v1/chat/completions",
             HubAnswer::text(200, first + "data: {\"cut", "text/event-stream")
                 .truncated(first.size() + 4096));
  auto answer = ask(log, ask_args());
  ASSERT_FALSE(answer.has_value());
  // Only the start is fixed, because the rest is the transport's own wording.
  EXPECT_TRUE(answer.error().starts_with("the answer stream broke: ")) << answer.error();
  const auto entries = log.entries();
  // One frame and the answer: the half-sent event leaves no entry.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["payload"]["frame"], chunk("so far"));
}

TEST(HubPoolAsk, WithoutAPoolOrAHubHomeNothingIsAsked) {
  HubKit kit;
  PageLog log;
  wf::test::HubHomeLayout layout;
  // The address and certificate stay valid, so the absent pool is the only thing that can stop the
  // ask.
  layout.control_plane_url = kit.configured_url;
  layout.ca_pem = kit.ca.pem();
  layout.pool_id = std::nullopt;
  wf::test::write_hub_home(kit.home, layout, wf::test::HubHomeVia::variable);
  auto no_pool = ask(log, ask_args());
  ASSERT_FALSE(no_pool.has_value());
  EXPECT_EQ(no_pool.error(), "the hub configuration names no pool yet");

  // The variable has to go first, or the home it names could still be used in place of the joined
  // device.
  kit.home.unset_env("ZELPH_HUB_HOME");
  wf::test::write_joined_device(kit.home, kit.configured_url, kit.ca.pem(),
                                std::string(wf::test::test_pool_id));
  auto joined = ask(log, ask_args());
  ASSERT_FALSE(joined.has_value());
  EXPECT_TRUE(joined.error().starts_with("operator_views_elsewhere: ")) << joined.error();
  // Checked once at the end, for both asks: each was refused before a request left.
  EXPECT_TRUE(kit.hub.requests("/v1/chat/completions").empty());
}

}  // namespace
