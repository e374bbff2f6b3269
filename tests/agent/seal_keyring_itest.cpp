// The sealed WebDAV door and the pool keyring: the five daemon requests against the fake
// agent daemon, and the keyring ceremony against a fake agent executable that records its
// arguments, environment and standard input. Recovery codes must reach the ceremony through
// its standard input and nowhere else.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "agent/seal_keyring.hpp"
#include "agent/sealed_webdav.hpp"
#include "support/daemon_kit.hpp"
#include "support/fake_agent_executable.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::run_agent_command;

// A 36-character identifier with upper-case hex digits. The expected requests repeat it as it
// stands, so a change of letter case on the way would fail, and substr(1) gives the 35-character
// case.
const std::string request_id = "5A0C2E44-1B7D-4C8E-9F10-A2B3C4D5E6F7";

// Each test gets a fixture of its own, so scripted answers and recorded requests never carry over
// from one test to the next. Within a test they pile up until clear_requests.
class SealedWebdav : public ::testing::Test {
 protected:
  // Uses EXPECT because a fatal ASSERT cannot return from a function that gives a string. With no
  // request it gives an empty string rather than indexing an empty list, so the caller's
  // comparison fails as well. Callers clear the record first, or earlier requests would be
  // counted.
  std::string only_request() {
    auto requests = home.agent.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? std::string() : requests[0].raw;
  }
  wf::test::DaemonHome home;
};

TEST_F(SealedWebdav, EachCommandSendsItsRequestAndGivesTheAnswerUnchanged) {
  // The answer mixes a nested object, a null and a list, and is compared whole further down, so a
  // field that was dropped, renamed or retyped on the way to the page would show.
  const Value status_answer{{"schemaVersion", "zelph.agent-control/1"},
                            {"status", "ok"},
                            {"sealedWebdav",
                             {{"enabled", true},
                              {"connectionUrl", "http://127.0.0.1:4918/"},
                              {"error", nullptr},
                              {"grants",
                               {{{"tokenId", "t-1"}, {"read", true}, {"write", false}}}}}}};
  home.agent.on("sealed-webdav-status", status_answer);
  // A daemon refusal is still an answer: the command succeeds and carries the status and cause.
  // That is why the loop below can assert success for the enable cases too.
  home.agent.on("sealed-webdav-enable", AgentAnswer::refused("webdav_port_busy", "port 4918"));
  home.agent.on("sealed-webdav-credential", AgentAnswer::ok({{"token", "tok-secret-1"}}));
  home.agent.on("seal-keyring-request", AgentAnswer::ok({{"queued", true}}));

  struct Case {
    const char* command;
    Value args;
    std::string request;
  };
  // Keys go out in ascending order, so the version stands first, then the storage object where
  // there is one, then the verb.
  const std::string tag = R"("schemaVersion":"zelph.agent-control/1")";
  // The requests are compared as raw text, which fixes key order, spacing and escaping. The
  // credential cases show that `read` is sent as true although the caller gives only `appName` and
  // `write`, that quotes inside a name are escaped, and that an empty name is passed on rather
  // than refused.
  const Case cases[] = {
      {"control_sealed_webdav_status", Value::object(),
       "{" + tag + R"(,"verb":"sealed-webdav-status"})"},
      {"control_sealed_webdav_enable", {{"enabled", true}},
       "{" + tag + R"(,"storage":{"enabled":true},"verb":"sealed-webdav-enable"})"},
      {"control_sealed_webdav_enable", {{"enabled", false}},
       "{" + tag + R"(,"storage":{"enabled":false},"verb":"sealed-webdav-enable"})"},
      {"control_sealed_webdav_credential", {{"appName", "Files \"Nautilus\""}, {"write", false}},
       "{" + tag + R"(,"storage":{"appName":"Files \"Nautilus\"","read":true,"write":false},)" +
           R"("verb":"sealed-webdav-credential"})"},
      {"control_sealed_webdav_credential", {{"appName", ""}, {"write", true}},
       "{" + tag + R"(,"storage":{"appName":"","read":true,"write":true},)" +
           R"("verb":"sealed-webdav-credential"})"},
      {"control_seal_keyring_request", Value::object(),
       "{" + tag + R"(,"verb":"seal-keyring-request"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // Without this, only_request would count the requests of the earlier cases and fail from the
    // second case on.
    home.agent.clear_requests();
    auto answer = run_agent_command(c.command, c.args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(only_request(), c.request);
  }
  EXPECT_EQ(*run_agent_command("control_sealed_webdav_status", {}), status_answer);
  auto refused = run_agent_command("control_sealed_webdav_enable", {{"enabled", true}});
  EXPECT_EQ(refused->at("status"), "refused");
  EXPECT_EQ(refused->at("cause"), "port 4918");
  auto credential = run_agent_command("control_sealed_webdav_credential",
                                      {{"appName", "x"}, {"write", false}});
  EXPECT_EQ(credential->at("token"), "tok-secret-1");
}

// Two kinds of failure that both come back as errors, unlike a refusal by the daemon: arguments
// that cannot be read, and a daemon that cannot be reached.
TEST_F(SealedWebdav, ArgumentRefusalsAndTransportFailures) {
  auto wrong = run_agent_command("control_sealed_webdav_enable", {{"enabled", "yes"}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(),
            "invalid args `enabled` for command `control_sealed_webdav_enable`: invalid type: "
            "string \"yes\", expected a boolean");
  auto missing = run_agent_command("control_sealed_webdav_credential", {{"appName", "x"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `write` for command `control_sealed_webdav_credential`: command "
            "control_sealed_webdav_credential missing required key write");
  // The daemon is still running here, so an empty record means that the arguments were checked
  // before anything was sent.
  EXPECT_TRUE(home.agent.requests().empty());

  // Only now is the daemon stopped, since the check above needs one that could have received a
  // request. Just the start of the message is compared below; the detail after it is left open.
  home.agent.stop();
  for (const char* command : {"control_sealed_webdav_status", "control_seal_keyring_request"}) {
    auto gone = run_agent_command(command, {});
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().starts_with("the daemon control socket is unreachable: ")) << command;
  }
}

TEST_F(SealedWebdav, KeyringApprovalChecksTheIdentifierThenTheFingerprint) {
  home.agent.on("seal-keyring-approve", AgentAnswer::ok({{"queued", true}}));
  // One wording serves both a blank fingerprint and one that is too long, so the error does not
  // tell which of the two it was.
  const std::string typed_words = "type the fingerprint shown on the requesting device";
  struct Case {
    const char* what;
    std::string request_id;
    std::string fingerprint;
    std::optional<std::string> sent;  // nothing: refused with `error`
    std::string error;
  };
  // The 64-byte bound applies to the text as typed, before trimming: 2 + 60 + 2 = 64 bytes pass
  // and 60 are sent, while 5 + 60 + 5 = 70 are refused although the same 60 would remain. The
  // no-break space literal is split because a hex escape takes in every hex digit after it and
  // would swallow the 7F. The 35-character identifier comes with an empty fingerprint, so both are
  // wrong and the error shows which check runs first.
  const Case cases[] = {
      {"spaces around are dropped", request_id, "  7F3A-91C2  ", "7F3A-91C2", ""},
      {"no-break spaces count as white space", request_id, "\xc2\xa0" "7F3A\xc2\xa0", "7F3A", ""},
      {"64 bytes as given", request_id, std::string(2, ' ') + std::string(60, 'a') + "  ",
       std::string(60, 'a'), ""},
      {"only spaces", request_id, "      ", std::nullopt, typed_words},
      {"empty", request_id, "", std::nullopt, typed_words},
      {"60 characters and 10 spaces are 70 bytes", request_id,
       std::string(5, ' ') + std::string(60, 'b') + std::string(5, ' '), std::nullopt, typed_words},
      {"65 bytes", request_id, std::string(65, 'c'), std::nullopt, typed_words},
      {"35-character identifier, checked before the fingerprint", request_id.substr(1), "",
       std::nullopt, "the identifier is not a uuid"},
      {"identifier with a foreign character", "Z" + request_id.substr(1), "ab", std::nullopt,
       "the identifier is not a uuid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    home.agent.clear_requests();
    auto answer = run_agent_command("control_seal_keyring_approve",
                                    {{"requestId", c.request_id}, {"fingerprint", c.fingerprint}});
    if (c.sent) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->at("queued"), true);
      // The identifier goes out as given, and the fingerprint in its trimmed form, which is what
      // `sent` holds.
      const Value seal{{"fingerprint", *c.sent}, {"requestId", c.request_id}};
      EXPECT_EQ(only_request(),
                wf::json::compact(Value{{"schemaVersion", "zelph.agent-control/1"},
                                        {"seal", seal},
                                        {"verb", "seal-keyring-approve"}}));
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.error);
      // A refused approval must not reach the daemon, so the check has to come before the exchange
      // and not rest on the daemon's own.
      EXPECT_TRUE(home.agent.requests().empty());
    }
  }
}

// Calls the functions directly instead of going through the command runner, because the timeout is
// not part of the request text and can be seen only by the link that is handed in.
TEST_F(SealedWebdav, EveryRequestWaitsFiveSeconds) {
  for (const char* verb : {"sealed-webdav-status", "sealed-webdav-enable",
                           "sealed-webdav-credential", "seal-keyring-request",
                           "seal-keyring-approve"}) {
    home.agent.on(verb, AgentAnswer::ok());
  }
  wf::test::RecordingLink link;
  ASSERT_TRUE(wf::agent::control_sealed_webdav_status(link.link()));
  ASSERT_TRUE(wf::agent::control_sealed_webdav_enable(true, link.link()));
  ASSERT_TRUE(wf::agent::control_sealed_webdav_credential("x", true, link.link()));
  ASSERT_TRUE(wf::agent::control_seal_keyring_request(link.link()));
  ASSERT_TRUE(wf::agent::control_seal_keyring_approve(request_id, "ab", link.link()));
  auto asks = link.asks();
  // Five calls give exactly five exchanges, so none of them asks twice or looks something up
  // first.
  ASSERT_EQ(asks.size(), 5u);
  // Seconds and nanoseconds are checked apart so that the wait is exactly five seconds. The empty
  // socket means that the caller names no socket of its own.
  for (const auto& ask : asks) {
    EXPECT_EQ(ask.timeout.seconds, 5u) << ask.verb;
    EXPECT_EQ(ask.timeout.nanos, 0u) << ask.verb;
    EXPECT_TRUE(ask.socket.empty()) << ask.verb;
  }
}

// ---------------------------------------------------------------------------------------------
// The keyring ceremony.

class KeyringCeremony : public ::testing::Test {
 protected:
  // `fake` is built from home.root(), so `home` has to be declared before it. The two other
  // variables are removed so that values from the shell that runs the tests cannot stand in for
  // the defaults which the init test expects; tests that need them set them again.
  KeyringCeremony() : fake(home.root() / "fake-agent") {
    home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", fake.path().string());
    home.unset_env("ZELPH_AGENT_STATE_PATH");
    home.unset_env("ZELPH_MACOS_KEYCHAIN_DOMAIN");
  }

  // Every regular file under the test's root except the fake's record of its input: a place
  // where a recovery code must never turn up.
  std::vector<std::pair<fs::path, std::string>> files_besides_the_input() const {
    std::vector<std::pair<fs::path, std::string>> out;
    for (const auto& entry : fs::recursive_directory_iterator(home.root())) {
      // run.input is the one place where the codes belong, so it alone is left out. The fake's
      // other records stay in the search, and so does anything the application may have written
      // under the root.
      if (!entry.is_regular_file() || entry.path() == home.root() / "fake-agent" / "run.input") {
        continue;
      }
      // The path is kept beside the content so that a failure can name the file that holds a code.
      out.emplace_back(entry.path(), wf::test::read_file(entry.path()));
    }
    return out;
  }

  // Searches the child's environment and arguments, the error text and the files on disk. It reads
  // the records of the latest run, so it has to be called before the fake is cleared or run again.
  void expect_nowhere_but_input(const std::vector<std::string>& codes,
                                const wf::Result<Value>& answer) {
    const std::string raw_env = fake.raw_env();
    const auto args = fake.args();
    const auto files = files_besides_the_input();
    for (const auto& code : codes) {
      // An empty string is found at position 0 of any text, so an empty code would fail every
      // search below.
      if (code.empty()) continue;
      EXPECT_EQ(raw_env.find(code), std::string::npos) << "a code is in the environment";
      for (const auto& arg : args) EXPECT_EQ(arg.find(code), std::string::npos) << arg;
      // An error text exists only when the command failed; a receipt given on success is not
      // searched.
      if (!answer) {
        EXPECT_EQ(answer.error().find(code), std::string::npos) << answer.error();
      }
      for (const auto& [path, content] : files) {
        EXPECT_EQ(content.find(code), std::string::npos) << "a code is in " << path;
      }
    }
  }

  // Members are built in this order and destroyed in reverse, so the directory exists before the
  // fake is placed in it and outlasts it.
  wf::test::TempHome home;
  wf::test::FakeAgentExecutable fake;
};

TEST_F(KeyringCeremony, InitRunsTheAgentAndReadsItsReceipt) {
  const Value receipt{{"custody", "local"}, {"recoveryCodes", {"c-one", "c-two", "c-three"}}};
  // The white space around the receipt and the progress line on standard error must not matter:
  // with exit code 0 only the JSON on standard output counts.
  fake.answer(0, "\n  " + receipt.dump() + "  \r\n", "progress on stderr\n");
  auto answer = run_agent_command("seal_keyring_init", {});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, receipt);

  EXPECT_EQ(fake.args(), (std::vector<std::string>{"seal", "keyring", "init"}));
  EXPECT_EQ(fake.input(), "") << "init has no input";
  auto env = fake.env();
  // The fixture removed this variable, so the value seen here is the default that the application
  // works out from the personal directory.
  EXPECT_EQ(env["ZELPH_AGENT_STATE_PATH"],
            (home.personal_dir() / "state" / "identity.json").string());
  EXPECT_EQ(env["ZELPH_MACOS_KEYCHAIN_DOMAIN"], "User");
  // The application's own environment is passed on.
  EXPECT_EQ(env["HOME"], home.home().string());
}

TEST_F(KeyringCeremony, TheEnvironmentTakesTheStatePathAndKeepsAValidKeychainDomain) {
  fake.answer(0, "{}");
  struct Case {
    // No value means that the variable is unset, which is not the same as set but empty: the first
    // becomes "User", the second reaches the child as an empty string.
    std::optional<std::string> domain;
    std::string seen;
  };
  const Case cases[] = {
      {std::nullopt, "User"},
      {"System", "System"},
      {"", ""},
      {"\xff\xfe", "User"},  // not UTF-8, so not a value the ceremony could use
  };
  // Set once for all cases, so each run also shows that a given state path wins over the default
  // whatever the keychain domain is.
  home.set_env("ZELPH_AGENT_STATE_PATH", "/var/lib/agent/state.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seen);
    // The variable has to be removed for a case without a domain, or the value of the case before
    // it would still be in force if the cases were reordered.
    if (c.domain) home.set_env("ZELPH_MACOS_KEYCHAIN_DOMAIN", *c.domain);
    else home.unset_env("ZELPH_MACOS_KEYCHAIN_DOMAIN");
    ASSERT_TRUE(run_agent_command("seal_keyring_init", {}));
    auto env = fake.env();
    EXPECT_EQ(env["ZELPH_MACOS_KEYCHAIN_DOMAIN"], c.seen);
    EXPECT_EQ(env["ZELPH_AGENT_STATE_PATH"], "/var/lib/agent/state.json");
  }
}

TEST_F(KeyringCeremony, RecoverFeedsTheCodesOnStandardInputOnly) {
  const std::vector<std::string> codes = {"RC1-AAAA-BBBB-CCCC", "RC2-DDDD-EEEE-FFFF",
                                          "RC3-GGGG-HHHH-IIII"};
  fake.answer(0, R"({"status":"ok","custody":"local"})");
  auto answer = run_agent_command("seal_keyring_recover", {{"codes", codes}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Value{{"status", "ok"}, {"custody", "local"}}));
  EXPECT_EQ(fake.args(), (std::vector<std::string>{"seal", "keyring", "recover"}));
  // One code to a line in the order given, and the last line is ended too, so a child that reads
  // line by line gets the third code whole.
  EXPECT_EQ(fake.input(), "RC1-AAAA-BBBB-CCCC\nRC2-DDDD-EEEE-FFFF\nRC3-GGGG-HHHH-IIII\n");
  expect_nowhere_but_input(codes, answer);

  // A refusal words the ceremony's standard error, never the codes.
  fake.answer(1, "", "the codes do not match this pool\n");
  // The same codes are sent again, this time to a child that exits with 1, so that the error path
  // is searched for them as well.
  auto refused = run_agent_command("seal_keyring_recover", {{"codes", codes}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the keyring ceremony refused: the codes do not match this pool\n");
  expect_nowhere_but_input(codes, refused);
}

TEST_F(KeyringCeremony, RecoverChecksTheCodesBeforeStartingAnything) {
  const std::string recovery_words = "recovery needs two codes";
  struct Case {
    const char* what;
    std::vector<std::string> codes;
    std::optional<std::string> input;  // nothing: refused and the agent never runs
  };
  // The count and the length of each code are checked, not whether a code is blank: two empty
  // codes are two codes and arrive as two bare line ends. A code may have 1,024 bytes, and one of
  // 1,025 refuses the whole list although the two beside it would have been enough.
  const Case cases[] = {
      {"no codes", {}, std::nullopt},
      {"one code", {"only-one-secret"}, std::nullopt},
      {"a code of 1,025 bytes", {"first-secret", std::string(1025, 'k'), "third-secret"},
       std::nullopt},
      {"a code of 1,024 bytes", {"first-secret", std::string(1024, 'k')},
       "first-secret\n" + std::string(1024, 'k') + "\n"},
      {"two empty codes", {"", ""}, "\n\n"},
  };
  // The fake would succeed if it were started, so the refusals below can come only from the check
  // made beforehand.
  fake.answer(0, R"({"status":"ok"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing makes ran() and input() speak of this case alone; otherwise the records of an
    // earlier run would answer for a refused one.
    fake.clear_records();
    auto answer = run_agent_command("seal_keyring_recover", {{"codes", c.codes}});
    if (c.input) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(fake.input(), *c.input);
    } else {
      ASSERT_FALSE(answer);
      // Too few codes and an overlong code get the same words, which name neither the code nor its
      // length.
      EXPECT_EQ(answer.error(), recovery_words);
      EXPECT_FALSE(fake.ran());
      expect_nowhere_but_input(c.codes, answer);
    }
  }

  // The reader's refusal of a text where the list belongs does not quote the text.
  fake.clear_records();
  auto text = run_agent_command("seal_keyring_recover", {{"codes", "single-secret-code"}});
  ASSERT_FALSE(text);
  // Other arguments are quoted in such a message, as `string "yes"` is for `enabled`. Here only
  // the type is named, because the value may be a real recovery code.
  EXPECT_EQ(text.error(), "invalid args `codes` for command `seal_keyring_recover`: invalid type: "
                          "string, expected a sequence");
  auto missing = run_agent_command("seal_keyring_recover", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "invalid args `codes` for command `seal_keyring_recover`: command "
                             "seal_keyring_recover missing required key codes");
  EXPECT_FALSE(fake.ran());
}

// The exit code is looked at first, then the output. Only a run that ended with 0 has its standard
// output read as a receipt; any other end gives the words from standard error.
TEST_F(KeyringCeremony, HowTheCeremonyEndsDecidesTheAnswer) {
  struct Case {
    const char* what;
    int code;
    std::string out;
    std::string err;
    wf::Result<Value> expected;
  };
  // Output has to be exactly one JSON value of whatever kind, so "{} {}" fails though each half
  // would parse. The failed run that prints a valid object is still a refusal. The exit code never
  // shows in the message: code 3 without words leaves the bare prefix with its trailing space. The
  // byte ff is not UTF-8 and becomes ef bf bd, the replacement character.
  const Case cases[] = {
      {"a JSON array is a receipt too", 0, "[1,\"two\"]\n", "", Value::array({1, "two"})},
      {"a bare string", 0, "\"done\"", "", Value("done")},
      {"no output", 0, "", "", wf::fail("the keyring ceremony printed no receipt")},
      {"only white space", 0, " \n\t\n", "", wf::fail("the keyring ceremony printed no receipt")},
      {"not JSON", 0, "created\n", "", wf::fail("the keyring ceremony printed no receipt")},
      {"two values", 0, "{} {}", "", wf::fail("the keyring ceremony printed no receipt")},
      {"a failed run keeps its line end", 1, "{\"status\":\"ok\"}", "keyring exists\n",
       wf::fail("the keyring ceremony refused: keyring exists\n")},
      {"a failed run without words", 3, "", "", wf::fail("the keyring ceremony refused: ")},
      {"invalid UTF-8 on standard error is replaced", 2, "", "bad \xff byte",
       wf::fail("the keyring ceremony refused: bad \xef\xbf\xbd byte")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.answer(c.code, c.out, c.err);
    // Comparing whole results checks success or failure together with the value or the error text.
    EXPECT_EQ(run_agent_command("seal_keyring_init", {}), c.expected);
  }
}

TEST_F(KeyringCeremony, AChildEndedByASignalIsARefusal) {
  // The shell kills itself with a signal it cannot catch, so there is no exit code to read. It
  // writes its line first so that the parent has words to report.
  auto script = home.write_script("killed-agent", "echo 'interrupted' >&2\nkill -KILL $$\n");
  home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", script.string());
  auto answer = run_agent_command("seal_keyring_init", {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the keyring ceremony refused: interrupted\n");
}

TEST_F(KeyringCeremony, AMissingExecutableCannotStart) {
  // Two codes are given so that the check of the codes passes and the failure comes from starting
  // the program.
  home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", (home.root() / "no-such-agent").string());
  auto answer =
      run_agent_command("seal_keyring_recover", {{"codes", {"first-code", "second-code"}}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "could not start the keyring ceremony: No such file or directory (os error 2)");
}

TEST_F(KeyringCeremony, ALargeInputAndALargeReceiptDoNotWaitOnEachOther) {
  // The child prints its whole receipt before it reads a byte, and the input is larger than
  // a pipe holds: only a parent that drains the output while writing gets to the end.
  std::vector<std::string> codes;
  std::string expected_input;
  for (int i = 0; i < 120; ++i) {
    // Each code has 1,000 letters and up to three digits, which stays within the 1,024 bytes
    // allowed. The number at its end makes each code different, so lost or swapped parts would
    // show. With line ends the input comes to 120,370 bytes, against the 65,536 a Linux pipe holds
    // by default.
    codes.push_back(std::string(1000, static_cast<char>('a' + i % 26)) + std::to_string(i));
    expected_input += codes.back() + "\n";
  }
  // Also more than a pipe holds, yet below the bound on output that the next test goes past.
  const std::string big = std::string(200000, 'r');
  fake.answer_before_reading(true);
  fake.answer(0, Value{{"status", "ok"}, {"note", big}}.dump());
  auto answer = run_agent_command("seal_keyring_recover", {{"codes", codes}});
  // The error is cut so that a failure does not flood the log; the sizes are compared below for
  // the same reason.
  ASSERT_TRUE(answer) << answer.error().substr(0, 200);
  EXPECT_EQ(answer->at("note").get_ref<const std::string&>().size(), big.size());
  EXPECT_EQ(fake.input(), expected_input);
}

TEST_F(KeyringCeremony, AReceiptBeyondTheOutputBoundIsNoReceipt) {
  // The note alone is 262,144 bytes, so the JSON around it takes the output past that. The child
  // still exits with 0, so the answer is that there is no receipt, not that the ceremony refused.
  fake.answer(0, Value{{"status", "ok"}, {"note", std::string(262144, 'r')}}.dump());
  EXPECT_EQ(run_agent_command("seal_keyring_init", {}),
            wf::Result<Value>(wf::fail("the keyring ceremony printed no receipt")));
}

TEST_F(KeyringCeremony, AChildThatNeverReadsItsInputIsJudgedByHowItEnded) {
  fake.read_input(false);
  fake.answer(4, "", "stdin is not a terminal\n");
  // With line ends this is 205,000 bytes, more than a pipe takes in, so the parent is still
  // writing when the child goes away. The broken pipe must neither end the application nor replace
  // the child's own words as the error.
  std::vector<std::string> codes(200, std::string(1024, 'z'));
  auto answer = run_agent_command("seal_keyring_recover", {{"codes", codes}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the keyring ceremony refused: stdin is not a terminal\n");
}

// A slow agent: each keyring ceremony notes its start and end, and whether another one was
// under way when it began, and holds until the test lets that verb go.
class SlowKeyringAgent {
 public:
  // Works from m_dir, since `dir` has been moved from by the time the body runs. The path is put
  // between single quotes in the script, so it must not contain one itself.
  explicit SlowKeyringAgent(fs::path dir) : m_dir(std::move(dir)) {
    fs::create_directories(m_dir);
    m_script = m_dir / "agent";
    const std::string d = m_dir.string();
    // The third argument is the verb, as in `seal keyring init`. The script looks for `running`
    // before it makes that file, or it would report an overlap with itself, and removes it before
    // noting its end. Reading standard input to its end lets the parent finish writing. The wait
    // is bounded at 1,200 rounds of 0.05 seconds, about a minute, so a script that nobody releases
    // still ends.
    wf::test::write_file(
        m_script,
        "#!/bin/sh\n"
        "echo \"start $3\" >> '" + d + "/log'\n"
        "[ -e '" + d + "/running' ] && echo overlap >> '" + d + "/log'\n"
        ": > '" + d + "/running'\n"
        "cat > /dev/null\n"
        "i=0; while [ ! -e '" + d + "/release-'\"$3\" ] && [ $i -lt 1200 ]; do sleep 0.05; "
        "i=$((i+1)); done\n"
        "rm -f '" + d + "/running'\n"
        "echo \"end $3\" >> '" + d + "/log'\n"
        "printf '{\"custody\":\"local\",\"recoveryCodes\":[\"a\",\"b\"],\"status\":\"ok\"}\\n'\n",
        0755);
  }
  const fs::path& path() const { return m_script; }
  // The log does not exist until the script has started, and an empty string lets callers poll
  // from before that moment.
  std::string log() const {
    return fs::exists(m_dir / "log") ? wf::test::read_file(m_dir / "log") : std::string();
  }
  // The file stays in place, so a verb can be released before it starts and then does not wait at
  // all.
  void let_go(const std::string& verb) const { wf::test::write_file(m_dir / ("release-" + verb), ""); }

 private:
  fs::path m_dir;
  fs::path m_script;
};

// Polls for about 30 seconds, 3,000 rounds of 10 milliseconds, and then asks once more, so the
// result tells how things stand at the end. `done` is called many times and must bear repeating.
bool keyring_wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// Creating the keyring and recovering it never run together: the second waits for its turn
// (the first one's codes would be shown for a keyring the second replaced), while codes that
// cannot be right are refused at once.
TEST_F(KeyringCeremony, CreateAndRecoverTakeTurns) {
  SlowKeyringAgent slow(home.root() / "slow-agent");
  home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", slow.path().string());
  // The launch policy forces a thread of its own; a deferred call would not start until get(). The
  // future's destructor waits for the call, so an early return from this test lasts until the
  // script has ended.
  auto created = std::async(std::launch::async, [] { return run_agent_command("seal_keyring_init", {}); });
  ASSERT_TRUE(keyring_wait_until([&] { return slow.log() == "start init\n"; })) << slow.log();

  auto recovered = std::async(std::launch::async, [] {
    return run_agent_command("seal_keyring_recover", {{"codes", {"code-one", "code-two"}}});
  });
  // Stops on the outcome wanted and on the wrong one, a recovery that started early. Its result is
  // ignored because the two checks after it tell which of them happened.
  keyring_wait_until([&] {
    return wf::agent::keyring_ceremonies().waiting() == 1 || slow.log() != "start init\n";
  });
  EXPECT_EQ(wf::agent::keyring_ceremonies().waiting(), 1u);
  EXPECT_EQ(slow.log(), "start init\n") << "the recovery began while the keyring was created";

  // Too few codes: refused at once, without a turn.
  auto refused = std::async(std::launch::async, [] {
    return run_agent_command("seal_keyring_recover", {{"codes", {"only-one"}}});
  });
  // A bounded wait instead of get(): if the refusal did queue behind the creation, get() would
  // hang, since the creation is released only further down.
  const bool at_once = refused.wait_for(std::chrono::seconds(30)) == std::future_status::ready;

  // Both scripts are released before the next assertion, so that a failure there does not leave
  // the futures waiting for the scripts to time out. Releasing the recovery now cannot let it
  // overtake: it still has to wait for its turn.
  slow.let_go("init");
  slow.let_go("recover");
  ASSERT_TRUE(at_once) << "a refusal of the codes waited for the running ceremony";
  EXPECT_EQ(refused.get().error(), "recovery needs two codes");
  auto first = created.get();
  auto second = recovered.get();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  // The whole log is compared, so an `overlap` line or any other order of starts and ends fails.
  EXPECT_EQ(slow.log(), "start init\nend init\nstart recover\nend recover\n");
}

}  // namespace
