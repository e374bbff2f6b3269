// The agent's legal verb as a real child process (fake agent scripts), the checks of what the
// page passes on, the document reader on real files, and the four legal commands through the
// dispatcher with the agent executable named by its environment variable.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/io_error.hpp"
#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/commands.hpp"
#include "shell/stop/legal.hpp"
#include "support/fake_agent_executable.hpp"
#include "support/program_run.hpp"
#include "support/reply_sinks.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;

// The default arguments of run(), and also the exact list that the legal_status and legal_document
// tests expect the agent to receive.
const std::vector<std::string> show_args = {"legal", "show", "--json"};

// Whether a process with this id still runs (a zombie left unreaped counts as running for its
// parent, which is why the direct child must be gone altogether).
// Whether a process runs and is not merely a zombie waiting for some other parent.
bool process_alive(pid_t pid) {
  // The kernel's stat line reads like "812 (sleep) S 1 ...": id, name in parentheses, then a
  // one-letter state. An empty read is taken to mean that the process is gone.
  const std::string stat = wf::test::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return false;
  // The name may itself hold spaces or parentheses, so the search runs from the end. In "812
  // (sleep) S" the last ')' is at index 10 and the state at index 12, hence the + 2 below.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits until the process no longer runs; a safety net against a hung test, not a measure.
bool ends_within(pid_t pid, std::chrono::seconds limit) {
  // The steady clock keeps the limit right even if the wall clock is set while the test runs.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (process_alive(pid)) {
    // The limit is looked at after the process was seen running, so one that ends during the last
    // sleep still counts as ended in time.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// stol stops at the newline that echo leaves behind the number. On a file without a number it
// throws, which fails the test instead of yielding a process id of 0.
pid_t read_pid(const fs::path& file) {
  return static_cast<pid_t>(std::stol(wf::test::read_file(file)));
}

class LegalAgent : public ::testing::Test {
 protected:
  // Writes the body as a script in the test's own home and waits for its outcome. The script name
  // is the same for every call, so a test that calls this several times must have no earlier agent
  // still running.
  wf::Result<Value> run(std::string_view body, const std::vector<std::string>& args = show_args) {
    return wf::shell::legal_agent(home.write_script("agent", body).string(), args);
  }
  wf::test::TempHome home;
};

TEST_F(LegalAgent, PrintedJsonComesBackWithItsWhiteSpaceIgnored) {
  const fs::path args_file = home.root() / "args";
  // The script writes one argument per line, so a wrongly split or joined argument would show. It
  // then prints the JSON with a newline and two spaces before it and two spaces and two newlines
  // after it.
  auto answer = run("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file.string() +
                    "'\nprintf '\\n  {\"schemaVersion\":\"zelph.legal-status/1\",\"n\":[1,2.5]}"
                    "  \\n\\n'\n");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The extra parentheses keep the preprocessor from splitting the braced value at its commas;
  // other comparisons below need them for the same reason.
  EXPECT_EQ(*answer, (Value{{"schemaVersion", "zelph.legal-status/1"}, {"n", {1, 2.5}}}));
  EXPECT_EQ(wf::test::read_file(args_file), "legal\nshow\n--json\n");
}

TEST_F(LegalAgent, OutcomesOfTheRun) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  // The exit status decides first: with exit 3 the valid JSON on standard output is ignored and
  // standard error becomes the reason, less its final newline. With exit 0 the output must be
  // exactly one JSON value, so '{} {}' fails although both halves parse. Death by a signal is
  // reported like a nonzero exit.
  const std::vector<Case> cases = {
      {"exit 0 and nothing printed", "exit 0\n", "the agent's legal verb printed no JSON"},
      {"exit 0 and words printed", "echo accepted\n", "the agent's legal verb printed no JSON"},
      {"exit 0 and two values", "echo '{} {}'\n", "the agent's legal verb printed no JSON"},
      {"exit 3 with a line of words", "echo '{\"x\":1}'\necho 'no record here' >&2\nexit 3\n",
       "the agent refused: no record here"},
      {"exit 1 with nothing on standard error", "exit 1\n", "the agent refused: "},
      {"ended by a signal", "echo 'going down' >&2\nkill -TERM $$\n",
       "the agent refused: going down"},
  };
  for (const auto& c : cases) {
    auto answer = run(c.body);
    ASSERT_FALSE(answer.has_value()) << c.name;
    EXPECT_EQ(answer.error(), c.error) << c.name;
  }
}

TEST_F(LegalAgent, AMissingProgramCannotBeStarted) {
  auto answer = wf::shell::legal_agent((home.root() / "no-agent").string(), show_args);
  ASSERT_FALSE(answer.has_value());
  // A failed start has its own wording and carries the system's error text, so it can be told from
  // an agent that ran and refused.
  EXPECT_EQ(answer.error(), "could not start the agent's legal verb: " + wf::io_error_text(ENOENT));
}

TEST_F(LegalAgent, OutputPastTheBoundIsDrainedAndNotKept) {
  // A mebibyte of error output: the agent is not blocked by a full pipe, and the refusal keeps
  // exactly the first 262,144 bytes.
  auto refused = run("head -c 1048576 /dev/zero | tr '\\0' 'e' >&2\nexit 2\n");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "the agent refused: " + std::string(262144, 'e'));

  // An answer whose JSON goes past the bound is cut and is no JSON any more.
  auto cut = run("printf '\"'\nhead -c 300000 /dev/zero | tr '\\0' 'a'\nprintf '\"'\n");
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), "the agent's legal verb printed no JSON");

  // One that fits, followed by white space past the bound, still reads.
  auto padded = run("printf '{\"ok\":true}'\nhead -c 400000 /dev/zero | tr '\\0' ' '\n");
  ASSERT_TRUE(padded.has_value()) << padded.error();
  EXPECT_EQ(*padded, (Value{{"ok", true}}));
}

TEST_F(LegalAgent, AnAgentThatHangsIsKilledAfterTenSecondsAndLeavesNothingBehind) {
  const fs::path pid_file = home.root() / "agent.pid";
  // The helper is a grandchild of the test and is reaped by some other process, so ends_within
  // accepts a zombie as ended. The agent is a direct child and must be gone altogether.
  const fs::path helper_file = home.root() / "helper.pid";
  // The agent starts a helper of its own and then hangs with it.
  auto answer = run("sleep 120 &\necho $! > '" + helper_file.string() + "'\necho $$ > '" +
                    pid_file.string() + "'\nwait\n");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(),
            "legal_agent_timeout: the agent's legal verb did not answer within 10 s and was "
            "stopped");
  // The agent itself was killed and reaped before the answer; no zombie is left.
  EXPECT_FALSE(wf::test::process_exists(read_pid(pid_file)));
  // Its helper went down with it (it may take a moment to finish dying).
  EXPECT_TRUE(ends_within(read_pid(helper_file), std::chrono::seconds(10)));
}

TEST_F(LegalAgent, TheConfiguredExecutableIsTheOneRun) {
  wf::test::FakeAgentExecutable agent(home.root() / "fake-agent");
  agent.answer(0, "{\"recorded\":true}\n");
  // This must come before the call: the overload without a program path finds its executable
  // through this variable.
  home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", agent.path().string());
  auto answer = wf::shell::legal_agent({"legal", "notice-seen", "contribute", "--confirm", "3"});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, (Value{{"recorded", true}}));
  EXPECT_EQ(agent.args(),
            (std::vector<std::string>{"legal", "notice-seen", "contribute", "--confirm", "3"}));
  EXPECT_EQ(agent.input(), "");
}

TEST(LegalChecks, StatusTag) {
  const Value good{{"schemaVersion", "zelph.legal-status/1"}, {"pending", {"eula"}}};
  auto kept = wf::shell::legal_status_checked(good);
  ASSERT_TRUE(kept.has_value());
  // The whole answer comes back, not just the tag, so fields such as pending reach the page
  // unchanged.
  EXPECT_EQ(*kept, good);

  struct Case {
    Value answer;
    std::string shown;
  };
  // The refusal shows the tag as compact JSON: a string keeps its quotes, a number has none. An
  // absent tag and an answer that is no object both show as null, even when the right tag sits
  // inside an array or is the bare answer.
  const std::vector<Case> cases = {
      {Value{{"schemaVersion", "zelph.legal-status/2"}}, "\"zelph.legal-status/2\""},
      {Value{{"schemaVersion", "x"}}, "\"x\""},
      {Value{{"schemaVersion", 1}}, "1"},
      {Value{{"pending", Value::array()}}, "null"},
      {Value::array({Value{{"schemaVersion", "zelph.legal-status/1"}}}), "null"},
      {Value("zelph.legal-status/1"), "null"},
  };
  for (const auto& c : cases) {
    auto refused = wf::shell::legal_status_checked(c.answer);
    ASSERT_FALSE(refused.has_value()) << wf::json::compact(c.answer);
    EXPECT_EQ(refused.error(), "legal_status_unreadable: the agent answered " + c.shown +
                                   " where zelph.legal-status/1 was wanted");
  }
}

TEST(LegalChecks, VersionWords) {
  // Accepted words start with an ASCII letter or digit, may go on with dots and hyphens, and may
  // be 32 characters long.
  for (const std::string& word :
       std::vector<std::string>{"2026.1", "1.0-rc.2", "a", "Z9", std::string(32, 'v')}) {
    EXPECT_TRUE(wf::shell::legal_version_word(word)) << word;
  }
  // A hyphen or dot may not come first, which matters because the word is placed on the agent's
  // command line. Non-ASCII letters, spaces, underscores, slashes and a 33rd character are refused
  // too.
  for (const std::string& word : std::vector<std::string>{
           "", "-1", ".1", "1 0", "1\xC3\xA9", "\xC3\xA9", "1_0", std::string(33, 'v'), "1/2"}) {
    EXPECT_FALSE(wf::shell::legal_version_word(word)) << word;
  }
}

TEST(LegalChecks, BundleDirectory) {
  auto status = [](Value gating) {
    return Value{{"schemaVersion", "zelph.legal-status/1"}, {"gating", std::move(gating)}};
  };
  // The path is given when active is the boolean true, reason is exactly "bundle" and the path is
  // absolute.
  EXPECT_EQ(wf::shell::legal_bundle_directory(
                status({{"active", true}, {"reason", "bundle"}, {"bundle", "/usr/share/x"}})),
            fs::path("/usr/share/x"));
  // These rows break one condition at a time: the number 1 does not pass for true, the case of the
  // reason counts, and a relative path is refused. The result is then an empty optional, not an
  // error.
  for (const Value& gating :
       {Value{{"active", false}, {"reason", "bundle"}, {"bundle", "/usr/share/x"}},
        Value{{"active", 1}, {"reason", "bundle"}, {"bundle", "/usr/share/x"}},
        Value{{"active", true}, {"reason", "Bundle"}, {"bundle", "/usr/share/x"}},
        Value{{"active", true}, {"reason", "bundle"}, {"bundle", "usr/share/x"}},
        Value{{"active", true}, {"reason", "bundle"}, {"bundle", ""}},
        Value{{"active", true}, {"reason", "bundle"}}, Value(nullptr)}) {
    EXPECT_FALSE(wf::shell::legal_bundle_directory(status(gating)).has_value())
        << wf::json::compact(gating);
  }
}

class LegalDocuments : public ::testing::Test {
 protected:
  LegalDocuments() { fs::create_directories(bundle); }
  wf::test::TempHome home;
  // Must stay below home, because members are initialized in order of declaration and this one
  // calls home.root(). The constructor body then creates the directory.
  fs::path bundle = home.root() / "bundle";
};

TEST_F(LegalDocuments, ReadsEachOfTheFourByItsKey) {
  // The credits key is the odd one: its file is CREDITS-TERMS.md, while the other names are the
  // key in capitals with .md added.
  const std::vector<std::pair<std::string, std::string>> files = {{"eula", "EULA.md"},
                                                                  {"terms", "TERMS.md"},
                                                                  {"privacy", "PRIVACY.md"},
                                                                  {"credits", "CREDITS-TERMS.md"}};
  for (const auto& [key, file] : files) {
    wf::test::write_file(bundle / file, "# " + file + "\n\nÜber alles — text.\n");
    auto text = wf::shell::read_legal_document(bundle, key);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "# " + file + "\n\nÜber alles — text.\n");
  }
}

TEST_F(LegalDocuments, SizeBoundIsInclusive) {
  wf::test::write_file(bundle / "TERMS.md", std::string(262144, 't'));
  auto whole = wf::shell::read_legal_document(bundle, "terms");
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(whole->size(), 262144u);

  // One byte past the bound refuses the document as a whole; it is not cut to size as the agent's
  // output is.
  wf::test::write_file(bundle / "TERMS.md", std::string(262145, 't'));
  auto refused = wf::shell::read_legal_document(bundle, "terms");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "legal_document_unreadable: TERMS.md holds more than 262144 bytes");
}

TEST_F(LegalDocuments, RefusalsNameTheFileNeverThePath) {
  // The link's target is a readable regular file, so the refusal of EULA.md comes from the link
  // itself and not from what it points to.
  wf::test::write_file(home.root() / "elsewhere.md", "a regular file\n");
  fs::create_symlink(home.root() / "elsewhere.md", bundle / "EULA.md");
  fs::create_directory(bundle / "TERMS.md");
  // The byte E9 opens a three-byte sequence in UTF-8, but a newline follows, so the text is
  // invalid.
  wf::test::write_file(bundle / "CREDITS-TERMS.md", std::string("caf\xE9\n"));

  struct Case {
    const char* key;
    std::string error;
  };
  // PRIVACY.md is deliberately not created, which gives the ENOENT row. Keys match by exact case,
  // and "../x" is refused as unknown, not tried as a path. In the last row quotes, backslash,
  // newline and control byte come back escaped, so the message stays on one line.
  const std::vector<Case> cases = {
      {"eula", "legal_document_unreadable: EULA.md is not a regular file"},
      {"terms", "legal_document_unreadable: TERMS.md is not a regular file"},
      {"privacy", "legal_document_unreadable: PRIVACY.md: " + wf::io_error_text(ENOENT)},
      {"credits", "legal_document_unreadable: CREDITS-TERMS.md is not UTF-8 text"},
      {"EULA", "legal_document_unknown: \"EULA\" is not one of the four documents"},
      {"../x", "legal_document_unknown: \"../x\" is not one of the four documents"},
      {"a\"b\\c\n\x01",
       "legal_document_unknown: \"a\\\"b\\\\c\\n\\u{1}\" is not one of the four documents"},
  };
  for (const auto& c : cases) {
    auto refused = wf::shell::read_legal_document(bundle, c.key);
    ASSERT_FALSE(refused.has_value()) << c.key;
    EXPECT_EQ(refused.error(), c.error) << c.key;
  }
}

class LegalCommands : public ::testing::Test {
 protected:
  LegalCommands() {
    home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", agent.path().string());
    fs::create_directories(bundle);
  }

  // Sends one command through the dispatcher as the page would and turns its asynchronous reply
  // into a plain result.
  wf::Result<Value> call(const std::string& name, Value args = Value::object()) {
    auto sink = std::make_shared<wf::test::FutureAnswer>();
    // The future is taken before the call is handed over, since the reply may come from another
    // thread.
    auto answer = sink->future();
    wf::PageCall page_call{name, std::move(args), {}, "main", wf::Reply(sink)};
    wf::dispatch::handle_page_call(dispatcher, std::move(page_call));
    // Waits without a limit, so a command that does not reply hangs the test here.
    return answer.get();
  }

  // Carries more fields than the checks look at, so comparing the whole answer shows that the
  // others pass through untouched.
  Value status(Value gating) const {
    return Value{{"schemaVersion", "zelph.legal-status/1"},
                 {"documentsVersion", "2026.1"},
                 {"gating", std::move(gating)},
                 {"pending", {"eula", "terms"}},
                 {"record", nullptr}};
  }
  Value bundled_status() const {
    return status({{"active", true}, {"reason", "bundle"}, {"bundle", bundle.string()}});
  }
  void agent_prints(const Value& value) { agent.answer(0, wf::json::compact(value) + "\n"); }

  wf::test::TempHome home;
  wf::test::FakeAgentExecutable agent{home.root() / "fake-agent"};
  fs::path bundle = home.root() / "bundle";
  // Declared before the starter and dispatcher that use it, and so destroyed after them.
  wf::TaskRuntime runtime;
  wf::dispatch::RuntimeStarter starter{runtime};
  wf::dispatch::Dispatcher dispatcher{wf::shell::shell_commands(), starter};
};

TEST_F(LegalCommands, AllFourAreAsynchronous) {
  for (const char* name : {"legal_status", "legal_document", "legal_accept", "legal_notice_seen"}) {
    const auto* entry = dispatcher.find(name);
    ASSERT_NE(entry, nullptr) << name;
    // Each of these commands may wait for a child process, up to ten seconds if it hangs; a
    // synchronous one would hold its caller that long.
    EXPECT_EQ(entry->kind, wf::CommandKind::async) << name;
  }
}

TEST_F(LegalCommands, StatusIsPassedOnAfterItsTagCheck) {
  agent_prints(bundled_status());
  auto answer = call("legal_status");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, bundled_status());
  EXPECT_EQ(agent.args(), show_args);

  // The same agent now gives another answer and the next call sees it, so a status is asked for
  // afresh and not remembered.
  agent_prints(Value{{"schemaVersion", "x"}});
  auto wrong = call("legal_status");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(),
            "legal_status_unreadable: the agent answered \"x\" where zelph.legal-status/1 was "
            "wanted");

  agent.answer(4, "", "no bundle\n");
  auto refused = call("legal_status");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "the agent refused: no bundle");
}

TEST_F(LegalCommands, DocumentFromTheBundleTheStatusNames) {
  wf::test::write_file(bundle / "PRIVACY.md", "We keep little.\n");
  agent_prints(bundled_status());
  auto answer = call("legal_document", Value{{"key", "privacy"}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, (Value{{"key", "privacy"}, {"text", "We keep little.\n"}}));
  // The agent was asked for its status, not for the text: the command takes the bundle directory
  // from that status and reads the file itself.
  EXPECT_EQ(agent.args(), show_args);

  auto unknown = call("legal_document", Value{{"key", "EULA"}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "legal_document_unknown: \"EULA\" is not one of the four documents");
}

TEST_F(LegalCommands, WithoutABundleEveryKeyIsUnbundled) {
  const std::vector<Value> gatings = {
      Value{{"active", false}, {"reason", "bundle"}, {"bundle", bundle.string()}},
      Value{{"active", true}, {"reason", "bundle"}, {"bundle", "relative/bundle"}},
  };
  for (const auto& gating : gatings) {
    agent_prints(status(gating));
    // "nope" gets the same error as "eula", so the bundle is settled before the key is looked at.
    for (const char* key : {"eula", "nope"}) {
      auto answer = call("legal_document", Value{{"key", key}});
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(),
                "legal_document_unbundled: this install carries no bundled copy of the documents");
    }
  }
}

TEST_F(LegalCommands, AcceptRefusesBeforeTheAgentRuns) {
  // The agent would succeed if it were run, so a check that let bad arguments through would show
  // as an accepted call.
  agent_prints(Value{{"recorded", true}});
  struct Case {
    Value args;
    std::string error;
  };
  // The row with ".1" and "First" is wrong twice and reports the version, so the version is
  // checked before the ask. The last two rows fail earlier, while the arguments are read.
  const std::vector<Case> cases = {
      {Value{{"version", ""}, {"ask", "first"}},
       "legal_accept_refused: the documents' version is not a version word"},
      {Value{{"version", std::string(33, '1')}, {"ask", "first"}},
       "legal_accept_refused: the documents' version is not a version word"},
      {Value{{"version", ".1"}, {"ask", "First"}},
       "legal_accept_refused: the documents' version is not a version word"},
      {Value{{"version", "2026.1"}, {"ask", "First"}},
       "legal_accept_refused: the app does not ask \"First\""},
      {Value{{"ask", "first"}},
       "invalid args `version` for command `legal_accept`: command legal_accept missing "
       "required key version"},
      {Value{{"version", "2026.1"}, {"ask", 1}},
       "invalid args `ask` for command `legal_accept`: invalid type: integer `1`, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    auto answer = call("legal_accept", c.args);
    ASSERT_FALSE(answer.has_value()) << wf::json::compact(c.args);
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_FALSE(agent.ran());
}

TEST_F(LegalCommands, AcceptNamesTheSurfaceOfEachAsk) {
  const Value recorded{{"schemaVersion", "zelph.legal-acceptance/1"}, {"surface", "x"}};
  agent_prints(recorded);
  // The longest version word that is accepted, so the bound is also tried through the whole
  // command.
  const std::string version(32, 'v');
  struct Case {
    const char* ask;
    std::vector<std::string> args;
  };
  // Joining the public pool also accepts the credits terms, with the same version given a second
  // time after --credits.
  const std::vector<Case> cases = {
      {"first", {"legal", "accept", "--confirm", version, "--surface", "first-run"}},
      {"again", {"legal", "accept", "--confirm", version, "--surface", "re-ask"}},
      {"public-pool",
       {"legal", "accept", "--confirm", version, "--surface", "public-pool-join", "--credits",
        version}},
  };
  for (const auto& c : cases) {
    // Drops the records of the round before, so the arguments compared belong to this ask; the
    // prepared answer stays in force.
    agent.clear_records();
    auto answer = call("legal_accept", Value{{"version", version}, {"ask", c.ask}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, recorded);
    EXPECT_EQ(agent.args(), c.args) << c.ask;
  }
}

TEST_F(LegalCommands, NoticeSeenChecksTheNoticeFirst) {
  agent_prints(Value{{"noticesSeen", {{"pool-mesh", "2026.1"}}}});
  // Both arguments are wrong here and the error names the notice, which fixes the order of the two
  // checks. The next call has a known notice and so reaches the version check.
  auto unknown = call("legal_notice_seen", Value{{"notice", "mesh"}, {"version", "-bad"}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "legal_notice_refused: the app shows no notice \"mesh\"");
  auto bad = call("legal_notice_seen", Value{{"notice", "pool-mesh"}, {"version", "-bad"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "legal_notice_refused: the documents' version is not a version word");
  EXPECT_FALSE(agent.ran());

  for (const char* notice :
       {"contribute", "sealed-storage", "public-pool", "pool-mesh", "connected-apps"}) {
    auto answer = call("legal_notice_seen", Value{{"notice", notice}, {"version", "2026.1"}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // The agent's answer is passed on as it is, even when it lists a different notice from the one
    // just sent.
    EXPECT_EQ(*answer, (Value{{"noticesSeen", {{"pool-mesh", "2026.1"}}}}));
    EXPECT_EQ(agent.args(),
              (std::vector<std::string>{"legal", "notice-seen", notice, "--confirm", "2026.1"}));
  }
}

}  // namespace
