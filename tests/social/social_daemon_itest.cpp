// The social commands that are daemon requests, run from the area's command table against a
// fake agent on a real socket: the request lines byte for byte, the checks that keep a request
// from being sent, the staged message and token files as the daemon sees them, and the
// consent records.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "social/commands.hpp"
#include "support/daemon_kit.hpp"
#include "support/table_command.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::AgentRequest;
using wf::test::DaemonHome;

// Runs social commands against a fake agent and compares three things: the value returned, the
// request line the agent recorded, and the files left under the test's home. The fixture gives
// every verb a default answer, and a test replaces it for one verb before running the command.
// Message text and bot tokens travel as a path to a staged file, so those tests read the file
// inside the agent's handler, while the command is still waiting for its answer. Tests of failed
// checks also look at the recorded requests, which must be empty. The consent tests work on record
// files alone.
constexpr const char* bot = "0f3c2a91-7d4e-4b6a-9c1f-5e8d7a6b4c3d";
constexpr const char* thread = "5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr const char* digest =
    "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// 64 hex digits in mixed case: five times twelve, plus four. The connect and consent tests accept
// it as it stands, while a model digest with capital letters is refused.
constexpr const char* card = "AB12cd34ef56AB12cd34ef56AB12cd34ef56AB12cd34ef56AB12cd34ef56AB12";
// Nine digits, a colon and 35 characters, which fits the shape that the token test further down
// probes from both sides.
constexpr const char* token = "123456789:AAbbCCddEEffGGhhIIjjKKllMMnnOOpp_-1";
// A bare key and value without braces, because it is spliced into the middle of the expected
// lines: the keys are in alphabetical order, so it falls after the argument block and before the
// verb.
constexpr const char* envelope = R"("schemaVersion":"zelph.agent-control/1")";

// Passing the error code keeps a missing directory from throwing; the result is then empty. An
// empty result therefore means "no files" and does not prove that the directory exists. The order
// of the entries is unspecified, so callers rely on the count or on a single entry.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) out.push_back(entry.path());
  return out;
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type and keeps the permission bits with setuid, setgid and sticky, so a comparison with
// 0600 also fails on a stray special bit. A path that can't be read gives 0, which matches none of
// the modes expected here.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// GoogleTest builds a new fixture for each test, so requests, handlers and files do not carry over
// from one test to the next.
class SocialDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers the verbs a test has not set up itself. The echo field lets a test see that the
    // agent's own answer came back through the command.
    home.agent.otherwise(AgentAnswer::ok(Value{{"echo", true}}));
  }
  std::string last_line() {
    auto requests = home.agent.requests();
    // Calling back() on an empty vector would be undefined, so with no request this gives an empty
    // string, which fails the comparison with an expected line.
    return requests.empty() ? std::string() : requests.back().raw;
  }
  DaemonHome home;
};

TEST_F(SocialDaemon, RequestLinesGoOutByteForByte) {
  struct Case {
    const char* command;
    Value args;
    std::string line;
  };
  // A std::string copy, because two character pointers or literals can't be joined with +.
  const std::string e = envelope;
  // The rows pin how arguments are changed on the way. A bot's name loses its surrounding space,
  // the no-break space included, while a persona and a document's name keep theirs. A read limit
  // of 10000 goes out as 500, but 0 stays 0. Null arguments are left out. The largest u64,
  // 18446744073709551615, must arrive with every digit. The list commands send no argument block
  // at all, whereas the pair-code and disconnect commands send an empty one.
  const std::vector<Case> cases = {
      {"bots_list", Value::object(), "{" + e + R"(,"verb":"bots-list"})"},
      {"bot_create",
       {{"name", "  Ada\u00a0"}, {"persona", " terse "}, {"dailyCompletionTokenBudget", 0},
        {"maxAnswerTokens", 4096}},
       R"({"bots":{"dailyCompletionTokenBudget":0,"maxAnswerTokens":4096,"name":"Ada","persona":" terse "},)" +
           e + R"(,"verb":"bots-create"})"},
      {"bot_create",
       {{"name", "Bo"}, {"persona", ""}, {"brainModelDigest", digest},
        {"dailyCompletionTokenBudget", 18446744073709551615ULL}, {"maxAnswerTokens", 1}},
       std::string(R"({"bots":{"brainModelDigest":")") + digest +
           R"(","dailyCompletionTokenBudget":18446744073709551615,"maxAnswerTokens":1,"name":"Bo","persona":""},)" +
           e + R"(,"verb":"bots-create"})"},
      {"bot_update", {{"botId", bot}},
       std::string(R"({"bots":{"botId":")") + bot + R"("},)" + e + R"(,"verb":"bots-update"})"},
      {"bot_update",
       {{"botId", bot}, {"brainModelDigest", ""}, {"dailyCompletionTokenBudget", 7},
        {"persona", nullptr}},
       std::string(R"({"bots":{"botId":")") + bot +
           R"(","brainModelDigest":"","dailyCompletionTokenBudget":7},)" + e +
           R"(,"verb":"bots-update"})"},
      {"bot_revoke", {{"botId", bot}},
       std::string(R"({"bots":{"botId":")") + bot + R"("},)" + e + R"(,"verb":"bots-revoke"})"},
      {"messages_threads", Value::object(), "{" + e + R"(,"verb":"messages-threads"})"},
      {"messages_read", {{"threadId", thread}},
       std::string(R"({"messages":{"threadId":")") + thread + R"("},)" + e +
           R"(,"verb":"messages-read"})"},
      {"messages_read", {{"threadId", thread}, {"limit", 10000}},
       std::string(R"({"messages":{"limit":500,"threadId":")") + thread + R"("},)" + e +
           R"(,"verb":"messages-read"})"},
      {"messages_read", {{"threadId", thread}, {"limit", 0}},
       std::string(R"({"messages":{"limit":0,"threadId":")") + thread + R"("},)" + e +
           R"(,"verb":"messages-read"})"},
      {"messages_mark_read", {{"threadId", thread}},
       std::string(R"({"messages":{"threadId":")") + thread + R"("},)" + e +
           R"(,"verb":"messages-mark-read"})"},
      {"bridge_telegram_pair_code", Value::object(),
       R"({"bridge":{},)" + e + R"(,"verb":"bridge-telegram-pair-code"})"},
      {"bridge_telegram_disconnect", Value::object(),
       R"({"bridge":{},)" + e + R"(,"verb":"bridge-telegram-disconnect"})"},
      {"bridge_telegram_unpair", {{"chatDigest", "ABCDEF012345"}},
       R"({"bridge":{"chatDigest":"ABCDEF012345"},)" + e + R"(,"verb":"bridge-telegram-unpair"})"},
      {"collections_list", Value::object(), "{" + e + R"(,"verb":"collections-list"})"},
      {"collections_teach",
       {{"sealedFileId", "f-1"}, {"name", " Handbook"}, {"collectionId", ""},
        {"collectionName", "Manuals"}, {"replicaCount", 2}},
       R"({"collections":{"collectionName":"Manuals","name":" Handbook","replicaCount":2,"sealedFileId":"f-1"},)" +
           e + R"(,"verb":"collections-teach"})"},
      {"collections_teach",
       {{"sealedFileId", "f-1"}, {"name", "Doc"}, {"collectionId", nullptr},
        {"collectionName", nullptr}},
       R"({"collections":{"name":"Doc","sealedFileId":"f-1"},)" + e +
           R"(,"verb":"collections-teach"})"},
      {"collections_forget", {{"collectionId", "c-9"}},
       R"({"collections":{"collectionId":"c-9"},)" + e + R"(,"verb":"collections-forget"})"},
      {"app_knowledge_set", {{"tokenId", "t"}, {"mode", "whatever"}, {"collectionIds", {"a", "b"}}},
       R"({"app":{"collectionIds":["a","b"],"mode":"whatever","tokenId":"t"},)" + e +
           R"(,"verb":"app-knowledge-set"})"},
  };
  for (const auto& c : cases) {
    // Without this, a command that sent nothing would be compared with the line left by the row
    // before.
    home.agent.clear_requests();
    auto got = wf::test::run_social_command(c.command, c.args);
    ASSERT_TRUE(got) << c.command << ": " << got.error();
    EXPECT_EQ((*got)["echo"], true) << c.command;
    EXPECT_EQ(last_line(), c.line) << c.command;
  }
}

TEST_F(SocialDaemon, RefusalsComeBackAsAnswersNotErrors) {
  const Value refused = {{"status", "refused"}, {"code", "bot_unknown"}, {"cause", "no such bot"}};
  // Replaces the default answer for this one verb. The status inside says "refused", yet the
  // command must still succeed and hand the object back whole.
  home.agent.on("bots-revoke", refused);
  auto got = wf::test::run_social_command("bot_revoke", {{"botId", bot}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, refused);
}

TEST_F(SocialDaemon, FailedChecksSendNothing) {
  // One character over the limit of 60.
  const std::string long_name(61, 'n');
  // 60 characters of four bytes each make 240 bytes. The row using this name passes, so the limit
  // counts characters and not bytes.
  std::string four_byte_60;
  for (int i = 0; i < 60; ++i) four_byte_60 += "\U0001F600";
  struct Case {
    const char* command;
    Value args;
    const char* error;  // nullptr: passes
  };
  // Rows come in pairs around a limit where they can: a persona of 2000 passes and 2001 fails.
  // 4294967296 is 2^32, so it fails as a u32 before the 4096 limit is looked at. An identifier
  // made only of dashes passes, so the check does not ask where the dashes stand; a wrong length
  // or a letter such as g is what fails. A document's name is measured with its leading space: 1 +
  // 254 = 255 bytes is still allowed.
  const std::vector<Case> cases = {
      {"bot_create", {{"name", " \t "}, {"persona", ""}, {"dailyCompletionTokenBudget", 1}, {"maxAnswerTokens", 9}},
       "a bot's name is 1 through 60 characters"},
      {"bot_create", {{"name", long_name}, {"persona", ""}, {"dailyCompletionTokenBudget", 1}, {"maxAnswerTokens", 9}},
       "a bot's name is 1 through 60 characters"},
      {"bot_create", {{"name", four_byte_60}, {"persona", ""}, {"dailyCompletionTokenBudget", 1}, {"maxAnswerTokens", 9}},
       nullptr},
      {"bot_create", {{"name", "a"}, {"persona", std::string(2001, 'p')}, {"dailyCompletionTokenBudget", 1}, {"maxAnswerTokens", 9}},
       "a persona is at most 2000 characters"},
      {"bot_create", {{"name", "a"}, {"persona", std::string(2000, 'p')}, {"dailyCompletionTokenBudget", 1}, {"maxAnswerTokens", 9}},
       nullptr},
      {"bot_create", {{"name", "a"}, {"persona", ""}, {"brainModelDigest", ""}, {"dailyCompletionTokenBudget", 1}, {"maxAnswerTokens", 9}},
       "the model digest is not a sha256 digest"},
      {"bot_create", {{"name", "a"}, {"persona", ""}, {"brainModelDigest", "sha256:0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef"}, {"dailyCompletionTokenBudget", 1}, {"maxAnswerTokens", 9}},
       "the model digest is not a sha256 digest"},
      {"bot_create", {{"name", "a"}, {"persona", ""}, {"dailyCompletionTokenBudget", 1}, {"maxAnswerTokens", 0}},
       "an answer is bounded at 1 through 4096 tokens"},
      {"bot_create", {{"name", "a"}, {"persona", ""}, {"dailyCompletionTokenBudget", 1}, {"maxAnswerTokens", 4097}},
       "an answer is bounded at 1 through 4096 tokens"},
      {"bot_create", {{"name", "a"}, {"persona", ""}, {"dailyCompletionTokenBudget", 1}, {"maxAnswerTokens", 4294967296LL}},
       "invalid args `maxAnswerTokens` for command `bot_create`: invalid value: integer `4294967296`, expected u32"},
      {"bot_update", {{"botId", "0f3c2a91-7d4e-4b6a-9c1f-5e8d7a6b4c3"}}, "the identifier is not a uuid"},
      {"bot_update", {{"botId", "g-----------------------------------"}}, "the identifier is not a uuid"},
      {"bot_update", {{"botId", "------------------------------------"}}, nullptr},
      {"bot_revoke", {{"botId", std::string(bot) + "0"}}, "the identifier is not a uuid"},
      {"messages_read", {{"threadId", "nope"}}, "the identifier is not a uuid"},
      {"messages_mark_read", {{"threadId", "nope"}}, "the identifier is not a uuid"},
      {"bridge_telegram_unpair", {{"chatDigest", "abcdef01234"}}, "a chat digest is twelve hex characters"},
      {"bridge_telegram_unpair", {{"chatDigest", "abcdef0123456"}}, "a chat digest is twelve hex characters"},
      {"bridge_telegram_unpair", {{"chatDigest", "abcdef01234g"}}, "a chat digest is twelve hex characters"},
      {"collections_teach", {{"sealedFileId", "f"}, {"name", "   "}}, "the document's name is empty or longer than 255 bytes"},
      {"collections_teach", {{"sealedFileId", "f"}, {"name", std::string(256, 'd')}}, "the document's name is empty or longer than 255 bytes"},
      {"collections_teach", {{"sealedFileId", "f"}, {"name", " " + std::string(254, 'd')}}, nullptr},
  };
  for (const auto& c : cases) {
    // Each row counts from zero; otherwise a passing row's request would break the empty check of
    // the next failing one.
    home.agent.clear_requests();
    auto got = wf::test::run_social_command(c.command, c.args);
    if (c.error == nullptr) {
      EXPECT_TRUE(got) << c.command << ": " << got.error();
      // Exactly one request, so a passing row proves that the command really reached the agent.
      EXPECT_EQ(home.agent.requests().size(), 1u) << c.command;
    } else {
      // The streamed text is evaluated only when the assertion fails, which is when got holds a
      // value to dump.
      ASSERT_FALSE(got) << c.command << " passed: " << got->dump();
      EXPECT_EQ(got.error(), c.error) << c.command;
      EXPECT_TRUE(home.agent.requests().empty()) << c.command;
    }
  }
}

TEST_F(SocialDaemon, AMessageIsStagedPrivatelyAndOnlyItsPathTravels) {
  const fs::path outbox = home.home.personal_dir() / "config" / "message-outbox";
  // 2 + 8188 + 2 = 8192, exactly the upper bound. The outer spaces must reach the file too, since
  // the content is compared with this whole string.
  const std::string text = "  " + std::string(8188, 'm') + "  ";  // 8,192 bytes with spaces
  std::string seen_content;
  unsigned seen_mode = 0;
  // Runs while the command waits for its answer, so reading the file here proves that it was
  // complete, with its final mode, before the request went out. The captured locals are filled in
  // at that moment and checked after the command returns.
  home.agent.on("messages-send", [&](const AgentRequest& request) {
    const auto& path = (*request.parsed)["messages"]["textPath"].get<std::string>();
    seen_content = wf::test::read_file(path);
    seen_mode = mode_of(path);
    return AgentAnswer::refused("thread_bridged", "a Telegram pairing writes into this thread");
  });

  auto got = wf::test::run_social_command(
      "messages_send", {{"threadId", thread}, {"recipientDeviceId", bot}, {"text", text}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["code"], "thread_bridged");
  EXPECT_EQ(seen_content, text);
  EXPECT_EQ(seen_mode, 0600u);
  // The directory is closed to other users as well, so they can't even list the names of the
  // staged messages.
  EXPECT_EQ(mode_of(outbox), 0700u);

  auto staged = files_in(outbox);
  ASSERT_EQ(staged.size(), 1u);  // kept after the answer, whatever it said
  const std::string name = staged[0].filename().string();
  // The name ends with the id of the process that staged it, here the test itself, since the
  // command runs in this process.
  EXPECT_TRUE(name.starts_with("message-") && name.ends_with("-" + std::to_string(::getpid()) + ".txt"))
      << name;
  auto line = home.agent.requests("messages-send").at(0).raw;
  // The path is pasted in without JSON escaping, so this comparison needs a test home whose path
  // has no quotes, backslashes or control characters.
  EXPECT_EQ(line, std::string(R"({"messages":{"recipientDeviceId":")") + bot +
                      R"(","textPath":")" + staged[0].string() + R"(","threadId":")" + thread +
                      R"("},"schemaVersion":"zelph.agent-control/1","verb":"messages-send"})");
  // The keys hold the letter m too, as in "messages", so a run of four is searched for to tell the
  // text apart.
  EXPECT_EQ(line.find("mmmm"), std::string::npos);
}

TEST_F(SocialDaemon, AMessageOverItsBoundIsRefusedAndNothingIsWritten) {
  const fs::path outbox = home.home.personal_dir() / "config" / "message-outbox";
  std::string three_byte;
  for (int i = 0; i < 2731; ++i) three_byte += "\u20ac";  // 8,193 bytes, 2,731 characters
  struct Case {
    Value args;
    std::string error;
  };
  // The second row has only 2,731 characters, so its refusal shows that the bound counts bytes:
  // 2731 * 3 = 8193. The third is four characters of whitespace and counts as empty, although
  // spaces around real text are kept. The last has valid text, so the recipient alone is at fault.
  const std::vector<Case> cases = {
      {{{"threadId", thread}, {"recipientDeviceId", bot}, {"text", std::string(8193, 'x')}},
       "a message is 1 byte through 8192 bytes of text"},
      {{{"threadId", thread}, {"recipientDeviceId", bot}, {"text", three_byte}},
       "a message is 1 byte through 8192 bytes of text"},
      {{{"threadId", thread}, {"recipientDeviceId", bot}, {"text", " \n\t "}},
       "a message is 1 byte through 8192 bytes of text"},
      {{{"threadId", thread}, {"recipientDeviceId", "not-a-device"}, {"text", "hi"}},
       "the identifier is not a uuid"},
  };
  for (const auto& c : cases) {
    auto got = wf::test::run_social_command("messages_send", c.args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
    // The error must not quote the message back, since the text is private.
    EXPECT_EQ(got.error().find("xxxx"), std::string::npos);
  }
  // Not even the directory may exist, which shows that the checks run before any staging starts.
  EXPECT_FALSE(fs::exists(outbox));
  EXPECT_TRUE(home.agent.requests().empty());
}

TEST_F(SocialDaemon, TheTokenFileLivesOnlyWhileTheDaemonReadsIt) {
  const fs::path stage = home.home.personal_dir() / "config" / "bridge-stage";
  std::string during;
  unsigned during_mode = 0;
  // The token file is gone once the command returns, so its content and mode can be captured only
  // here, during the request.
  home.agent.on("bridge-telegram-connect", [&](const AgentRequest& request) {
    const auto& path = (*request.parsed)["bridge"]["tokenPath"].get<std::string>();
    during = wf::test::read_file(path);
    during_mode = mode_of(path);
    return AgentAnswer::ok(Value{{"bot", "here"}});
  });

  auto got = wf::test::run_social_command(
      "bridge_telegram_connect",
      {{"token", std::string("  ") + token + "\n"}, {"botId", bot}, {"cardSha256", card}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["bot"], "here");
  EXPECT_EQ(during, token);  // trimmed, no line end
  EXPECT_EQ(during_mode, 0600u);
  // The opposite of the message outbox, where the staged file stays after the answer.
  EXPECT_TRUE(files_in(stage).empty());

  auto request = home.agent.requests("bridge-telegram-connect").at(0);
  // The line may carry the token's path but no part of the token itself.
  EXPECT_EQ(request.raw.find("AAbbCC"), std::string::npos);
  const auto& bridge = (*request.parsed)["bridge"];
  EXPECT_EQ(bridge["botId"], bot);
  EXPECT_EQ(bridge["cardSha256"], card);
  // The caller passes no such argument; the command adds the field on its own.
  EXPECT_EQ(bridge["tradeoffAcknowledged"], true);
  // The four are botId, cardSha256, tokenPath and tradeoffAcknowledged, so any further field would
  // fail here.
  EXPECT_EQ(bridge.size(), 4u);

  // A daemon that never answers: the request fails, the file goes all the same.
  home.agent.on("bridge-telegram-connect", AgentAnswer::close());
  auto closed = wf::test::run_social_command(
      "bridge_telegram_connect", {{"token", token}, {"botId", bot}, {"cardSha256", card}});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().find("AAbbCC"), std::string::npos);
  // The cleanup must not depend on a good answer, or a lost connection would leave the token on
  // disk.
  EXPECT_TRUE(files_in(stage).empty());
}

TEST_F(SocialDaemon, TokenShapesAreCheckedInOrderBeforeAnythingIsWritten) {
  const std::string sentence =
      "a bot token is the bot's number, a colon, and thirty-five characters — as BotFather "
      "issues it";
  // The same 35 characters that end the valid token, so each row below can spoil one thing at a
  // time.
  const std::string tail35 = "AAbbCCddEEffGGhhIIjjKKllMMnnOOpp_-1";
  struct Case {
    std::string token;
    std::string bot_id;
    std::string card_digest;
    std::string error;
  };
  // Numbers of 7 and 11 digits are refused, then tails of 34 and 36 characters, then tails of the
  // right length ending in a dot or a colon. The last three rows fix the order of the checks. With
  // everything bad the identifier is reported, with a good identifier the token is, and the card's
  // digest is reported only when both are good.
  const std::vector<Case> cases = {
      {"1234567:" + tail35, bot, card, sentence},
      {"12345678901:" + tail35, bot, card, sentence},
      {"12345678:" + tail35.substr(1), bot, card, sentence},
      {"12345678:" + tail35 + "x", bot, card, sentence},
      {"12345678:" + tail35.substr(1) + ".", bot, card, sentence},
      {"12345678:" + tail35.substr(1) + ":", bot, card, sentence},
      {"bad", "bad", "bad", "the identifier is not a uuid"},
      {"bad", bot, "bad", sentence},
      {token, bot, std::string(63, 'a'), "the consent card's digest is not a sha256"},
  };
  for (const auto& c : cases) {
    auto got = wf::test::run_social_command(
        "bridge_telegram_connect",
        {{"token", c.token}, {"botId", c.bot_id}, {"cardSha256", c.card_digest}});
    ASSERT_FALSE(got) << c.token;
    EXPECT_EQ(got.error(), c.error) << c.token;
    // Looks for the first ten characters of the tail, so an error that quoted even part of the
    // token would be caught.
    EXPECT_EQ(got.error().find(tail35.substr(0, 10)), std::string::npos);
  }
  // Checked once after the loop, so it covers every row: no failed check may create the stage
  // directory.
  EXPECT_FALSE(fs::exists(home.home.personal_dir() / "config" / "bridge-stage"));
  EXPECT_TRUE(home.agent.requests().empty());
}

TEST_F(SocialDaemon, TelegramConsentIsRecordedWithItsBounds) {
  // A name of 80 characters is the longest accepted; the call with 81 below is refused.
  auto got = wf::test::run_social_command(
      "telegram_consent_accept",
      {{"botId", bot}, {"botName", std::string(80, 'b')}, {"cardSha256", card}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["entries"], 1);
  EXPECT_EQ((*got)["recorded"], true);
  EXPECT_EQ((*got)["entry"]["cardSha256"], card);
  EXPECT_EQ((*got)["entry"]["network"], "telegram");
  const fs::path record = home.home.personal_dir() / "telegram-consent.json";
  EXPECT_EQ((*got)["path"], record.string());
  EXPECT_EQ(mode_of(record), 0600u);
  auto text = wf::test::read_file(record);
  // The match includes the space after the colon, so the record is written in a spaced form,
  // unlike the compact request lines. The entries must come before the schema version.
  EXPECT_LT(text.find("\"entries\""), text.find("\"schemaVersion\": \"zelph.telegram-consent/1\""));

  auto too_long = wf::test::run_social_command(
      "telegram_consent_accept",
      {{"botId", bot}, {"botName", std::string(81, 'b')}, {"cardSha256", card}});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "the consent record's fields are out of bounds");
  auto empty_name = wf::test::run_social_command(
      "telegram_consent_accept", {{"botId", bot}, {"botName", ""}, {"cardSha256", card}});
  ASSERT_TRUE(empty_name) << empty_name.error();
  // Two and not three: the refused call in between added nothing to the record.
  EXPECT_EQ((*empty_name)["entries"], 2);
}

TEST_F(SocialDaemon, TeachingConsentKeepsTheNewest256) {
  const fs::path record = home.home.personal_dir() / "teach-consent.json";
  Value entries = Value::array();
  // Numbered 0 through 299, so that the first number left afterwards tells how many old entries
  // were dropped.
  for (int i = 0; i < 300; ++i) entries.push_back(Value{{"n", i}});
  fs::create_directories(record.parent_path());
  // Starts the record over its limit and with a key the command does not know, which has to
  // survive the rewrite.
  wf::test::write_file(record,
                       wf::json::compact(Value{{"entries", entries},
                                               {"extra", "kept"},
                                               {"schemaVersion", "zelph.teach-consent/1"}}));
  const Value args = {{"sealedFileId", "f-1"},
                      {"collection", "Manuals"},
                      {"machines", {"this laptop", "machine 0a1b2c3d"}},
                      {"estimate", ""}};
  auto got = wf::test::run_social_command("teach_consent_accept", args);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["entries"], 256);
  auto document = wf::json::parse(wf::test::read_file(record));
  ASSERT_TRUE(document);
  ASSERT_EQ((*document)["entries"].size(), 256u);
  // 300 entries and the new one make 301. Keeping 256 drops the oldest 45, numbers 0 through 44,
  // so the first left is 45 and the new entry sits last, at index 255.
  EXPECT_EQ((*document)["entries"][0]["n"], 45);
  EXPECT_EQ((*document)["entries"][255]["collection"], "Manuals");
  EXPECT_EQ((*document)["extra"], "kept");

  // 256 stays 256, the oldest gone.
  auto again = wf::test::run_social_command("teach_consent_accept", args);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["entries"], 256);
  document = wf::json::parse(wf::test::read_file(record));
  // 256 and one more make 257, so a single entry goes and the first number moves from 45 to 46.
  EXPECT_EQ((*document)["entries"][0]["n"], 46);

  Value many = Value::array();
  for (int i = 0; i < 65; ++i) many.push_back("m");
  // Each row is aimed at one field, among them 65 machines, a machine name of 121 characters, a
  // collection of 81 and an estimate of 601. All share one error, which does not name the field.
  // The list lives until the loop ends, so binding each element by reference is valid.
  for (const Value& bad : {Value{{"sealedFileId", ""}, {"collection", "c"}, {"machines", Value::array()}, {"estimate", ""}},
                           Value{{"sealedFileId", "f"}, {"collection", "c"}, {"machines", many}, {"estimate", ""}},
                           Value{{"sealedFileId", "f"}, {"collection", "c"}, {"machines", {std::string(121, 'm')}}, {"estimate", ""}},
                           Value{{"sealedFileId", "f"}, {"collection", std::string(81, 'c')}, {"machines", Value::array()}, {"estimate", ""}},
                           Value{{"sealedFileId", "f"}, {"collection", "c"}, {"machines", Value::array()}, {"estimate", std::string(601, 'e')}}}) {
    auto refused = wf::test::run_social_command("teach_consent_accept", bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the consent record's fields are out of bounds");
  }
}

TEST_F(SocialDaemon, ABrokenConsentRecordIsNeverReplaced) {
  const fs::path record = home.home.personal_dir() / "teach-consent.json";
  // The test writes the record before any command has run, so it has to make the directory itself.
  fs::create_directories(record.parent_path());
  const Value args = {{"sealedFileId", "f"}, {"collection", "c"}, {"machines", Value::array()}, {"estimate", ""}};
  struct Case {
    std::string content;
    // Only the start is compared, because the unreadable case goes on with a detail after the
    // colon.
    std::string starts;
  };
  // The schema version is judged before the entries. A JSON array has no version and is reported
  // as unsupported, and so is version 2 although its entries are well formed. Only a record with
  // the right version gets as far as the complaint about entries, here because they are an object
  // and not an array.
  const std::vector<Case> cases = {
      {"", "the teach-consent record is unreadable: "},
      {"[]", "the teach-consent record uses an unsupported schema version"},
      {R"({"schemaVersion":"zelph.teach-consent/2","entries":[]})",
       "the teach-consent record uses an unsupported schema version"},
      {R"({"schemaVersion":"zelph.teach-consent/1","entries":{}})",
       "the teach-consent record has no entries"},
  };
  for (const auto& c : cases) {
    wf::test::write_file(record, c.content);
    auto got = wf::test::run_social_command("teach_consent_accept", args);
    ASSERT_FALSE(got) << c.content;
    EXPECT_TRUE(got.error().starts_with(c.starts)) << got.error();
    // The failed command must leave the file byte for byte as it was, so that consents recorded
    // earlier are not lost to a fresh record.
    EXPECT_EQ(wf::test::read_file(record), c.content);
  }
}

}  // namespace
