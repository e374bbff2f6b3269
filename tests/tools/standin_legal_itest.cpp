// The stand-in pool as the agent executable's legal verb, the way scripts/try names it: the
// application's own legal functions run the program in a temporary home, the card's inputs
// (what is pending, whether a record exists) change once an acceptance is recorded, the
// documents read back as the stand-in's placeholders, everything it keeps stays in the
// directory it was given, and calls it does not know are refused with a reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "shell/stop/legal.hpp"
#include "support/program_run.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;

// Every entry below a directory, as paths relative to it, sorted.
std::vector<std::string> legal_entries_under(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    out.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class StandinLegalTest : public ::testing::Test {
 protected:
  StandinLegalTest() {
    fs::create_directories(legal_dir);
    home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", agent.string());
    home.set_env("WENDLEFAX_STANDIN_LEGAL_DIR", legal_dir.string());
  }

  // The status as the application reads it; fails the test when it cannot.
  Value status() {
    auto read = wf::shell::legal_status();
    EXPECT_TRUE(read.has_value()) << read.error();
    return read ? *read : Value(nullptr);
  }

  std::string version() { return status()["documentsVersion"].get<std::string>(); }

  wf::test::TempHome home;
  fs::path agent = wf::test::build_dir() / "wendlefax-standin-pool";
  fs::path legal_dir = home.root() / "scratch" / "legal";
};

TEST_F(StandinLegalTest, TheCardAsksUntilTheAcceptanceIsRecorded) {
  Value before = status();
  EXPECT_EQ(before["pending"], (Value{"eula", "terms", "privacy", "credits"}));
  EXPECT_TRUE(before["record"].is_null());
  EXPECT_EQ(before["createAndJoin"], "refused");
  EXPECT_EQ(wf::shell::legal_bundle_directory(before), legal_dir / "bundle");
  const std::string words = before["documentsVersion"].get<std::string>();
  ASSERT_TRUE(wf::shell::legal_version_word(words)) << words;

  auto accepted = wf::shell::legal_accept(words, "first");
  ASSERT_TRUE(accepted.has_value()) << accepted.error();
  EXPECT_EQ((*accepted)["schemaVersion"], "zelph.legal-acceptance/1");

  // The licence and the terms no longer raise the card, and the record names this ask.
  Value after = status();
  EXPECT_EQ(after["pending"], (Value{"credits"}));
  EXPECT_EQ(after["record"]["surface"], "first-run");
  EXPECT_EQ(after["record"]["accepted"],
            (Value{{"eula", words}, {"terms", words}, {"privacy", words}}));
  EXPECT_EQ(after["createAndJoin"], "allowed");
  EXPECT_EQ(after["publicPoolJoin"], "refused");

  // The Credits box of the public pool's join records the Credits Terms on top.
  auto credits = wf::shell::legal_accept(words, "public-pool");
  ASSERT_TRUE(credits.has_value()) << credits.error();
  Value joined = status();
  EXPECT_EQ(joined["pending"], Value::array());
  EXPECT_EQ(joined["record"]["accepted"]["credits"], words);
  EXPECT_TRUE(joined["record"]["creditsAcceptedAt"].is_string());
  EXPECT_EQ(joined["publicPoolJoin"], "allowed");
}

TEST_F(StandinLegalTest, ANoticeSeenIsRecordedAtTheDocumentsVersion) {
  const std::string words = version();
  ASSERT_TRUE(wf::shell::legal_accept(words, "first").has_value());
  auto seen = wf::shell::legal_notice_seen("pool-mesh", words);
  ASSERT_TRUE(seen.has_value()) << seen.error();
  Value after = status();
  EXPECT_EQ(after["record"]["noticesSeen"], (Value{{"pool-mesh", words}}));
  // Recording a notice does not touch the acceptance.
  EXPECT_EQ(after["pending"], (Value{"credits"}));
}

TEST_F(StandinLegalTest, DocumentsReadBackAsTheStandinPlaceholders) {
  const std::vector<std::pair<std::string, std::string>> titles = {
      {"eula", "End User Licence Agreement"},
      {"terms", "Terms of Service"},
      {"privacy", "Privacy Notice"},
      {"credits", "Credits Terms"}};
  for (const auto& [key, title] : titles) {
    auto document = wf::shell::legal_document(key);
    ASSERT_TRUE(document.has_value()) << key << ": " << document.error();
    EXPECT_EQ((*document)["key"], key);
    const std::string text = (*document)["text"].get<std::string>();
    EXPECT_TRUE(text.starts_with("# " + title + " (stand-in)\n")) << text;
    EXPECT_NE(text.find("placeholder of the Wendlefax stand-in pool"), std::string::npos) << text;
  }
}

TEST_F(StandinLegalTest, NothingIsWrittenOutsideTheDirectoryItWasGiven) {
  const std::string words = version();
  ASSERT_TRUE(wf::shell::legal_accept(words, "first").has_value());
  ASSERT_TRUE(wf::shell::legal_notice_seen("contribute", words).has_value());
  ASSERT_TRUE(wf::shell::legal_document("terms").has_value());

  EXPECT_EQ(legal_entries_under(home.root() / "scratch"),
            (std::vector<std::string>{"legal", "legal/acceptance.json", "legal/bundle",
                                      "legal/bundle/CREDITS-TERMS.md", "legal/bundle/EULA.md",
                                      "legal/bundle/PRIVACY.md", "legal/bundle/TERMS.md",
                                      "legal/legal.lock"}));
  for (const fs::path& dir : {home.home(), home.data_dir(), home.tmp_dir(), home.runtime_dir()}) {
    EXPECT_TRUE(legal_entries_under(dir).empty()) << dir;
  }
}

TEST_F(StandinLegalTest, CallsItDoesNotKnowAreRefusedAndChangeNothing) {
  const std::string words = version();
  const std::string legal = "the agent refused: wendlefax-standin-pool legal: ";
  struct Case {
    std::vector<std::string> args;
    std::string refusal;  // the first line of the refusal
  };
  const std::vector<Case> cases = {
      {{"legal", "show"}, legal + "the stand-in shows the status only as JSON (show --json)"},
      {{"legal", "sign", "--json"}, legal + "no verb \"sign\""},
      {{"legal"}, legal + "a verb is missing"},
      {{"legal", "accept", "--confirm", words}, legal + "accept needs --confirm and --surface"},
      {{"legal", "accept", "--confirm", words, "--surface", "first"},
       legal + "no surface \"first\"; the surfaces are first-run, re-ask and public-pool-join"},
      {{"legal", "accept", "--confirm", words, "--surface", "first-run", "--force", "1"},
       legal + "accept has no option \"--force\""},
      {{"legal", "accept", "--confirm", "2026.1", "--surface", "first-run"},
       legal + "the documents are at version standin.1, but --confirm names \"2026.1\""},
      {{"legal", "accept", "--confirm", words, "--surface", "public-pool-join", "--credits", "2"},
       legal + "the documents are at version standin.1, but --credits names \"2\""},
      {{"legal", "notice-seen", "mesh", "--confirm", words}, legal + "no notice \"mesh\""},
      {{"legal", "notice-seen", "pool-mesh", words},
       legal + "notice-seen takes a notice and --confirm VERSION"},
      {{"seal", "keyring", "init"},
       "the agent refused: wendlefax-standin-pool: the stand-in agent does not answer the verb "
       "\"seal\""},
  };
  for (const auto& c : cases) {
    auto answer = wf::shell::legal_agent(agent.string(), c.args);
    ASSERT_FALSE(answer.has_value()) << wf::json::compact(Value(c.args));
    EXPECT_EQ(answer.error().substr(0, answer.error().find('\n')), c.refusal);
  }
  // A version the stand-in does not have, through the application's accept.
  auto other = wf::shell::legal_accept("2026.1", "first");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), legal + "the documents are at version standin.1, but --confirm names "
                                   "\"2026.1\"");
  EXPECT_FALSE(fs::exists(legal_dir / "acceptance.json"));
  EXPECT_TRUE(status()["record"].is_null());
}

TEST_F(StandinLegalTest, ExitStatusTellsAnUnknownCallFromARefusal) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"legal", "show", "--json"}, 0},
      {{"legal", "show", "--yaml"}, 2},
      {{"legal", "accept", "--confirm", "0.9", "--surface", "re-ask"}, 1},
      {{"diagnostics"}, 2},
  };
  for (const auto& c : cases) {
    wf::test::ProgramRun run(agent, c.args);
    EXPECT_EQ(run.wait(), c.status) << wf::json::compact(Value(c.args)) << run.error_output();
  }
}

TEST_F(StandinLegalTest, WithoutItsDirectoryItRefusesAndWritesNothing) {
  home.unset_env("WENDLEFAX_STANDIN_LEGAL_DIR");
  auto unset = wf::shell::legal_status();
  ASSERT_FALSE(unset.has_value());
  EXPECT_EQ(unset.error(),
            "the agent refused: wendlefax-standin-pool legal: WENDLEFAX_STANDIN_LEGAL_DIR is not "
            "set; the stand-in keeps its legal record only where it is told");

  const fs::path missing = home.root() / "no-such-dir";
  home.set_env("WENDLEFAX_STANDIN_LEGAL_DIR", missing.string());
  auto absent = wf::shell::legal_accept("standin.1", "first");
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error(), "the agent refused: wendlefax-standin-pool legal: "
                            "WENDLEFAX_STANDIN_LEGAL_DIR names no directory: " +
                                missing.string());
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(legal_entries_under(legal_dir).empty());
}

}  // namespace
