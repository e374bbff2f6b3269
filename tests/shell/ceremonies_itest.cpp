// The home pool's ceremonies against the fake activation tool and agent executable as real
// processes: creating a pool (the receipt lines judged, config/app.json before and after), joining
// by code or six digits (what the agent is given, the referral token's shapes and hand-over, the
// receipts), the Home lifecycle's strict plan, and one ceremony at a time.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/ceremony_commands.hpp"
#include "shell/join_pool.hpp"
#include "support/captured_log.hpp"
#include "support/fake_membership_programs.hpp"
#include "support/table_command.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::env_or_unset;
using Program = wf::test::FakeMembershipPrograms::Program;
using Lines = std::vector<std::string>;

// Runs the commands of the ceremony table directly, with scripted programs in place of the
// activation tool and the agent. A test first says what a program prints and how it exits, then
// calls run(), and afterwards compares the answer with what the program was given and with
// config/app.json. The configuration follows the receipts rather than the exit status alone, and
// secrets must stay out of arguments, answers and logs. run() blocks until the command has
// answered, so the test of overlapping ceremonies puts the slow one on a thread of its own.
const std::string busy =
    "pool_ceremony_busy: another create, join, activation, deactivation or start of six digits "
    "is running on this machine; wait for it to finish";

wf::Result<Value> run(std::string_view name, const Value& args) {
  return wf::test::run_table_command(wf::shell::ceremony_commands(), name, args);
}

class Ceremonies : public ::testing::Test {
 protected:
  fs::path config_file() const { return home.personal_dir() / "config" / "app.json"; }
  // The configuration as the file holds it now; null when there is none.
  Value config() const {
    std::ifstream in(config_file());
    // Tells a missing file, which gives null, from one that holds an object.
    if (!in) return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    return Value::parse(text.str());
  }
  void write_config(const Value& value) const {
    // An ofstream creates the file but not its directory. The temporary stream below closes at the
    // end of its statement, so the text is on disk before a command reads it.
    fs::create_directories(config_file().parent_path());
    std::ofstream(config_file()) << value.dump(2) << "\n";
  }
  // The tool writes the personal pool record, as the real one does when it creates the pool.
  void tool_writes_pool_record() const {
    // The shell that runs the tool expands XDG_DATA_HOME, not this code, so the record lands where
    // the tool's own environment points.
    programs.also_runs(Program::activate,
                       "mkdir -p \"$XDG_DATA_HOME/wendlefax/hub\"\n"
                       "printf '%s' '{\"schemaVersion\":\"zelph.personal-pool/1\",\"hubHome\":\"/hub\","
                       "\"controlPlaneUrl\":\"https://127.0.0.1:9443\",\"poolId\":\"pool-1\"}' "
                       "> \"$XDG_DATA_HOME/wendlefax/hub/pool.json\"\n");
  }

  wf::test::TempHome home;
  // Has to follow home, which it is built from.
  wf::test::FakeMembershipPrograms programs{home};
};

TEST_F(Ceremonies, CreatingAPoolRunsTheToolAndRecordsTheHub) {
  // Three old settings with three fates: joinedNodeId is dropped, autostart turns true, and
  // agentExecutable is kept. The comparison of the whole file at the end checks them together.
  write_config(Value{{"schemaVersion", "zelph.app-config/1"}, {"joinedNodeId", "old-node"},
                     {"autostart", false}, {"agentExecutable", "/opt/agent"}});
  tool_writes_pool_record();
  // Four lines, of which two count. Plain text and broken JSON are passed over, and the spaces and
  // carriage return around the first receipt do no harm.
  programs.answer(Program::activate, 0,
                  "starting the hub\n  {\"status\":\"pool-created\",\"poolId\":\"pool-1\"}\r\n"
                  "{not json\n{\"status\":\"activated\"}\n");
  auto answer = run("app_pool_create", {{"lanEnabled", false}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->at("poolCreated"), true);
  EXPECT_EQ(answer->at("activated"), true);
  EXPECT_EQ(answer->at("receipts"),
            (Value::array({{{"poolId", "pool-1"}, {"status", "pool-created"}}, {{"status", "activated"}}})));
  // The record comes from the pool.json the tool wrote, not from a receipt line, and its
  // controlPlaneUrl becomes hubUrl in the configuration.
  EXPECT_EQ(answer->at("record").at("controlPlaneUrl"), "https://127.0.0.1:9443");

  auto tool = programs.runs(Program::activate).at(0);
  EXPECT_EQ(tool.args, (Lines{"--create-pool"}));
  // A tool that tried to ask a question would meet the end of its input at once instead of waiting
  // for someone to type.
  EXPECT_EQ(tool.stdin_source, "/dev/null");
  EXPECT_EQ(env_or_unset(tool.env, "ZELPH_LAN_ENABLED"), "0");
  EXPECT_NE(env_or_unset(tool.env, "ZELPH_TRAY_AUTOSTART_EXECUTABLE"), "(unset)");

  EXPECT_EQ(config(), (Value{{"schemaVersion", "zelph.app-config/1"},
                             {"agentExecutable", "/opt/agent"},
                             {"autostart", true},
                             {"lanEnabled", false},
                             {"hubUrl", "https://127.0.0.1:9443"},
                             {"caPath", (home.personal_dir() / "config" / "hub-ca.pem").string()},
                             {"poolId", "pool-1"}}));
}

// What the tool's exit status and receipt lines make of a creation, and what config/app.json
// then holds.
TEST_F(Ceremonies, CreationReceiptsAreJudgedByExitStatusAndLines) {
  // One run of the tool and what must follow from it; the last field says whether the hub is
  // recorded.
  struct Row {
    const char* what;
    int code;
    std::string out;
    std::string err;
    std::string error;  // empty: a success
    bool created;
    bool activated;
    bool config_written;
  };
  // The hub is recorded exactly where a pool-created line was printed. The fourth row exits with 1
  // and still records it, because the pool exists by then; the last row exits with 2 without that
  // line, so the creation itself was refused. The error output is quoted as it stands, hence the
  // two spaces before no postgres.
  const std::vector<Row> rows = {
      {"plain text only", 0, "done\n", "", "the tool printed no receipt", false, false, false},
      {"lines without pool-created", 0, "{\"status\":\"checked\"}\n", "", "", false, false, false},
      {"created without activation", 0, "{\"status\":\"pool-created\"}\n", "", "", true, false, true},
      {"created, then refused", 1, "{\"status\":\"pool-created\"}\n", "unit failed\n",
       "the pool was created, but activating this machine's daemon failed: unit failed\n", true,
       false, true},
      {"refused before creating", 2, "{\"status\":\"checked\"}\n", " no postgres\n",
       "creating the pool refused:  no postgres\n", false, false, false},
  };
  // The pool record is on disk from the first run on, so the rows without a pool-created line also
  // show that the record alone does not count as a creation.
  tool_writes_pool_record();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Put back for each row, because a row that records the hub drops joinedNodeId and would leave
    // its hubUrl behind for the next.
    write_config(Value{{"schemaVersion", "zelph.app-config/1"}, {"autostart", false},
                       {"lanEnabled", false}, {"joinedNodeId", "n-0"}});
    programs.answer(Program::activate, row.code, row.out, row.err);
    auto answer = run("app_pool_create", {{"lanEnabled", true}});
    if (row.error.empty()) {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(answer->at("poolCreated"), row.created);
      EXPECT_EQ(answer->at("activated"), row.activated);
    } else {
      EXPECT_EQ(answer.error(), row.error);
    }
    const Value now = config();
    EXPECT_EQ(now.contains("hubUrl"), row.config_written);
    // The two keys trade places: recording the hub removes the old node id, and otherwise it
    // stays.
    EXPECT_EQ(now.contains("joinedNodeId"), !row.config_written);
    // Without an activated line, start at login keeps its old value.
    EXPECT_EQ(now.at("autostart"), false);
    EXPECT_EQ(env_or_unset(programs.runs(Program::activate).back().env, "ZELPH_LAN_ENABLED"), "1");
  }
}

TEST_F(Ceremonies, JoiningByCodeOrDigitsHandsTheSecretOverOnInputAndRecordsTheHub) {
  struct Row {
    std::string typed;
    std::string sub_command;
    std::string input;
  };
  // Exactly six ASCII digits, once the blanks around them are trimmed, select join-nearby. Five or
  // seven digits, a letter among them, or six digits of another script go to join as an ordinary
  // code. Either way the agent reads the trimmed text and one newline.
  const std::vector<Row> rows = {
      {" 123456\n", "join-nearby", "123456\n"},
      {"12345", "join", "12345\n"},
      {"1234567", "join", "1234567\n"},
      {"12345a", "join", "12345a\n"},
      {"١٢٣٤٥٦", "join", "١٢٣٤٥٦\n"},  // digits from outside ASCII
      {"zelph-join-v1.abc", "join", "zelph-join-v1.abc\n"},
  };
  programs.answer(Program::agent, 0,
                  R"({"status":"joined","controlPlaneUrl":"https://hub.example","caPath":"/ca.pem",)"
                  R"("poolId":"pool-9","nodeId":"node-9","credentialPrinted":true,"extra":1})");
  for (const auto& row : rows) {
    auto answer = run("join_pool", {{"code", row.typed}, {"referralToken", nullptr}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // The runs pile up over the loop, so the latest one belongs to this row.
    auto ran = programs.runs(Program::agent).back();
    // The sub-command is the only argument, so the code does not show in the process list.
    EXPECT_EQ(ran.args, (Lines{row.sub_command})) << row.typed;
    EXPECT_EQ(ran.input, row.input);
    for (const auto& [name, value] : ran.env) {
      // The last character of the input is the newline, which is cut off to search each variable
      // for the bare code.
      EXPECT_EQ(value.find(row.input.substr(0, row.input.size() - 1)), std::string::npos)
          << name << " carries the code";
    }
  }
  auto last = programs.runs(Program::agent).back();
  EXPECT_EQ(env_or_unset(last.env, "ZELPH_JOIN_CA_OUTPUT_PATH"),
            (home.personal_dir() / "config" / "hub-ca.pem").string());
  EXPECT_EQ(env_or_unset(last.env, "ZELPH_MACOS_KEYCHAIN_DOMAIN"), "User");
  EXPECT_EQ(env_or_unset(last.env, "ZELPH_REFERRAL_TOKEN_FILE"), "(unset)");

  // Here referralToken is left out, while the loop passed null; both mean that there is no token.
  auto answer = run("join_pool", {{"code", "123456"}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The agent's receipt goes through with two changes: credentialPrinted, true in the receipt, is
  // answered as false, and appConfigWritten is added. The unknown key extra is kept.
  EXPECT_EQ(*answer, (Value{{"appConfigWritten", true}, {"caPath", "/ca.pem"},
                            {"controlPlaneUrl", "https://hub.example"}, {"credentialPrinted", false},
                            {"extra", 1}, {"nodeId", "node-9"}, {"poolId", "pool-9"},
                            {"status", "joined"}}));
  // The test wrote no configuration beforehand, so these keys are the ones a join records by
  // itself; the receipt's nodeId is stored as joinedNodeId.
  EXPECT_EQ(config(), (Value{{"schemaVersion", "zelph.app-config/1"}, {"hubUrl", "https://hub.example"},
                             {"caPath", "/ca.pem"}, {"poolId", "pool-9"}, {"joinedNodeId", "node-9"}}));
}

TEST_F(Ceremonies, JoinReceiptsDecideWhatTheConfigurationRecords) {
  struct Row {
    std::string out;
    std::string error;
    bool written;
  };
  // A join that still waits for an administrator is recorded like a finished one, but an expired
  // one is not, although it carries an address. An array is handed back unchanged, having no place
  // for appConfigWritten. Text before the object spoils the receipt here, since the output is read
  // as a whole and not line by line as in creating a pool.
  const std::vector<Row> rows = {
      {R"({"status":"pending-administrator-admission","controlPlaneUrl":"https://p","nodeId":"n-p"})", "", true},
      {R"({"status":"expired","controlPlaneUrl":"https://x"})", "", false},
      {R"([1,2])", "", false},
      {"joining...\n{\"status\":\"joined\"}", "join printed no receipt", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.out);
    // Written anew for each row, or the hubUrl recorded by the first would still be there in the
    // second.
    write_config(Value{{"schemaVersion", "zelph.app-config/1"}, {"caPath", "/kept.pem"}});
    programs.answer(Program::agent, 0, row.out);
    auto answer = run("join_pool", {{"code", "zelph-join-v1.x"}, {"referralToken", nullptr}});
    if (!row.error.empty()) {
      EXPECT_EQ(answer.error(), row.error);
    } else if (answer->is_object()) {
      EXPECT_EQ(answer->at("appConfigWritten"), row.written);
    } else {
      EXPECT_EQ(*answer, Value::array({1, 2}));
    }
    EXPECT_EQ(config().contains("hubUrl"), row.written);
    EXPECT_EQ(config().at("caPath"), "/kept.pem") << "a receipt without caPath keeps the old one";
  }
}

TEST_F(Ceremonies, RefusalsNeverCarryTheCodeOrTheToken) {
  // The token has the accepted shape, 43 characters after the prefix. A malformed one would be
  // refused before the agent ran, and there would be no echo to clean.
  const std::string token = "zelph_referral_v1_" + std::string(43, 'Q');
  // For the nearby join the agent's message is unwrapped: the blanks around it, the Error: prefix
  // and the outer quotes go, and the escaped quotes become plain ones. Both secrets are then
  // replaced by their labels. The ordinary join below keeps the newline at the end.
  programs.answer(Program::agent, 1, "", "  Error: \"digits 654321 and " + token + " refused \\\"now\\\"\"  \n");
  EXPECT_EQ(run("join_pool", {{"code", "654321"}, {"referralToken", token}}).error(),
            "the nearby join was refused: digits [join code] and [referral token] refused \"now\"");
  programs.answer(Program::agent, 1, "", "bad code zelph-join-v1.secret\n");
  EXPECT_EQ(run("join_pool", {{"code", "zelph-join-v1.secret"}, {"referralToken", nullptr}}).error(),
            "join was refused: bad code [join code]\n");
  // Only the code as a word of its own is taken out: a one-letter code leaves the words whole.
  programs.answer(Program::agent, 1, "", "the pool is closed to c\n");
  EXPECT_EQ(run("join_pool", {{"code", "c"}, {"referralToken", nullptr}}).error(),
            "join was refused: the pool is closed to [join code]\n");
}

TEST_F(Ceremonies, ReferralTokensAreCheckedAndHandedOverInTheAgentsEnvironment) {
  const std::string prefix = "zelph_referral_v1_";
  // Forty letters and the three characters -_9 make 43, and show that the dash and the underscore
  // are allowed.
  const std::string good = prefix + std::string(40, 'a') + "-_9";
  struct Row {
    std::string token;
    bool well_formed;
  };
  // The bad rows each miss in one way: one character short, one too many, a plus sign at the right
  // length, another version in the prefix, and 61 characters, the full length of 18 and 43,
  // without the prefix.
  const std::vector<Row> rows = {
      {good, true},
      {prefix + std::string(42, 'a'), false},
      {prefix + std::string(44, 'a'), false},
      {prefix + std::string(42, 'a') + "+", false},
      {"zelph_referral_v2_" + std::string(43, 'a'), false},
      {std::string(61, 'a'), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(wf::shell::referral_token_well_formed(row.token), row.well_formed) << row.token;
    // Only malformed tokens go on to the command here; the good one is tried below, once the agent
    // has an answer to give.
    if (row.well_formed) continue;
    EXPECT_EQ(run("join_pool", {{"code", "123456"}, {"referralToken", row.token}}).error(),
              "the referral token does not have the expected shape; leave it empty or paste the "
              "whole token");
  }
  EXPECT_TRUE(programs.runs(Program::agent).empty()) << "a malformed token runs nothing";

  // The agent finds the trimmed token in its environment; no file anywhere under the personal
  // directory holds it while the agent runs, and none is left after.
  const fs::path holders = home.root() / "token-holders";
  // The search runs inside the agent's own process, at the moment a token file would have to
  // exist. grep exits with 1 when it finds nothing, which is the good case here, so || true turns
  // that into success.
  programs.also_runs(Program::agent, "grep -rlF -- 'zelph_referral_v1_' '" +
                                         home.personal_dir().string() + "' > '" +
                                         holders.string() + "' || true\n");
  programs.answer(Program::agent, 0, R"({"status":"joined","referralTokenPresented":true})");
  // Both variables are set in advance so that the checks can tell them apart: the first must be
  // replaced by the page's token, the second removed.
  home.set_env("ZELPH_REFERRAL_TOKEN", "inherited");
  home.set_env("ZELPH_REFERRAL_TOKEN_FILE", "/inherited/token");
  // Starts before the success and the refusal that follows, and its messages are searched after
  // both.
  wf::test::CapturedLog log;
  auto answer = run("join_pool", {{"code", "123456"}, {"referralToken", "  " + good + " "}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto ran = programs.runs(Program::agent).back();
  EXPECT_EQ(env_or_unset(ran.env, "ZELPH_REFERRAL_TOKEN"), good) << "trimmed";
  EXPECT_EQ(env_or_unset(ran.env, "ZELPH_REFERRAL_TOKEN_FILE"), "(unset)");
  EXPECT_EQ(wf::test::read_file(holders), "") << "a file held the token";
  // The page gets no copy of its own token back, either.
  EXPECT_EQ(answer->dump().find(good), std::string::npos);

  // A refusal that echoes the token carries it neither in its words nor in a log line.
  programs.answer(Program::agent, 1, "", "token " + good + " is spent\n");
  EXPECT_EQ(run("join_pool", {{"code", "zelph-join-v1.x"}, {"referralToken", good}}).error(),
            "join was refused: token [referral token] is spent\n");
  for (const auto& line : log.messages()) EXPECT_EQ(line.find(good), std::string::npos) << line;

  // Blank means none: no token reaches the agent, not even an inherited one.
  run("join_pool", {{"code", "123456"}, {"referralToken", "   "}});
  EXPECT_EQ(env_or_unset(programs.runs(Program::agent).back().env, "ZELPH_REFERRAL_TOKEN"),
            "(unset)");
}

TEST_F(Ceremonies, CodesThatAreBlankOrOversizedRunNothing) {
  // The agent would accept, so a refusal below can come only from the check of the code.
  programs.answer(Program::agent, 0, R"({"status":"joined"})");
  EXPECT_EQ(run("join_pool", {{"code", " \n "}}).error(), "the join code is empty or oversized");
  EXPECT_EQ(run("join_pool", {{"code", std::string(65537, ' ') }}).error(),
            "the join code is empty or oversized");
  EXPECT_TRUE(programs.runs(Program::agent).empty());
  // 65536 characters is the longest code accepted. The agent reads one byte more, 65537, because
  // of the newline added to it.
  ASSERT_TRUE(run("join_pool", {{"code", std::string(65536, 'x')}}).has_value());
  EXPECT_EQ(programs.runs(Program::agent).at(0).input.size(), 65537u);
}

TEST_F(Ceremonies, TheHomeLifecycleReadsItsPlanStrictlyAndAlwaysRefuses) {
  // The empty nodeId is allowed: plans with this target decode and reach the later refusals.
  const Value target{{"nodeId", ""}, {"poolId", "p"}, {"hubUrl", "h"}, {"socketPath", "s"},
                     {"statePath", "t"}, {"stateFingerprint", "f"}, {"caPath", "c"},
                     {"activateTool", "a"}, {"deactivateTool", "d"}};
  // Builds a plan that is right but for the worker, which each case supplies.
  auto plan = [&](Value worker) {
    return Value{{"target", target}, {"scope", {{"nodeId", "n"}}}, {"executable", "/x"},
                 {"uid", 1000}, {"worker", std::move(worker)}};
  };
  struct Row {
    const char* what;
    Value args;
    std::string error;
  };
  // The first three rows each fail one check: the confirmation, a worker pid of 0, and a start
  // that is only blanks. The last passes them all and is still refused, because the stop itself is
  // unsupported. It also shows the array form, with target, scope, executable, uid and worker by
  // position, and the worker as an array too.
  const std::vector<Row> rows = {
      {"unconfirmed", {{"plan", plan({{"pid", 7}, {"started", "t"}})}, {"confirmed", false}},
       "Confirm the exact Home device and pool before leaving"},
      {"no worker pid", {{"plan", plan({{"pid", 0}, {"started", "t"}})}, {"confirmed", true}},
       "Original Home worker ownership is unavailable"},
      {"blank start", {{"plan", plan({{"pid", 7}, {"started", "   "}})}, {"confirmed", true}},
       "Original Home worker ownership is unavailable"},
      {"a plan as an array", {{"plan", Value::array({target, Value::object(), "/x", 1, Value::array({7, "t"})})},
                              {"confirmed", true}},
       "Home worker stop is unsupported on this platform"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(run("home_lifecycle_run", row.args).error(), row.error) << row.what;
  }
  // Plans that do not decode are argument errors, refused before the ceremony is taken.
  Value extra = plan({{"pid", 7}, {"started", "t"}});
  extra["more"] = 1;
  Value no_worker = plan(nullptr);
  // Erased so that the key is missing altogether, which is not the same as a null worker.
  no_worker.erase("worker");
  const std::vector<Value> bad = {extra, no_worker, plan({{"pid", -1}, {"started", "t"}}),
                                  [&] { Value v = plan({{"pid", 7}, {"started", "t"}});
                                        // One more than 4294967295, the largest value of an
                                        // unsigned 32-bit number, so the uid must be refused and
                                        // not wrap to 0.
                                        v["uid"] = 4294967296LL; return v; }()};
  for (const auto& one : bad) {
    auto answer = run("home_lifecycle_run", {{"plan", one}, {"confirmed", true}});
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with("invalid args `plan` for command `home_lifecycle_run`"))
        << answer.error();
  }

  // Actions are matched with their case: Leave with a capital gets the general reason, as the
  // empty action does. Preparing answers with success and a status of unsupported, where running
  // gives an error.
  for (auto [action, reason] : {std::pair{"leave", "Home Leave needs"}, {"forget", "Forget is not"},
                                {"Leave", "This lifecycle action"}, {"", "This lifecycle action"}}) {
    auto answer = run("home_lifecycle_prepare", {{"action", action}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->at("status"), "unsupported");
    EXPECT_TRUE(answer->at("reason").get<std::string>().starts_with(reason)) << action;
  }
}

TEST_F(Ceremonies, ASecondCeremonyIsRefusedWhileASlowOneRuns) {
  const fs::path started = home.root() / "started";
  const fs::path go = home.root() / "go";
  // The script reports that it has started and then waits for the go file, so the calls below are
  // sure to meet a ceremony in progress.
  programs.also_runs(Program::activate, "touch '" + started.string() + "'\nwhile [ ! -f '" +
                                            go.string() + "' ]; do sleep 0.05; done\n");
  programs.answer(Program::activate, 0, "{\"status\":\"pool-created\"}\n");
  programs.answer(Program::agent, 0, R"({"status":"joined"})");
  // Begins as an error, so the check after the join fails unless the thread has stored a real
  // answer. The thread writes it and the test reads it only after the join, so the two do not
  // race.
  wf::Result<Value> created = wf::fail("not run");
  std::thread slow([&] { created = run("app_pool_create", {{"lanEnabled", false}}); });
  while (!fs::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  // Even an empty code, or an unconfirmed Home leave, meets the busy refusal first.
  EXPECT_EQ(run("join_pool", {{"code", ""}}).error(), busy);
  EXPECT_EQ(run("app_pool_create", {{"lanEnabled", true}}).error(), busy);
  Value worker{{"pid", 7}, {"started", "t"}};
  // The plan has to decode, since a malformed one would be refused as an argument error without
  // reaching the busy check.
  Value target{{"nodeId", ""}, {"poolId", "p"}, {"hubUrl", "h"}, {"socketPath", "s"},
               {"statePath", "t"}, {"stateFingerprint", "f"}, {"caPath", "c"},
               {"activateTool", "a"}, {"deactivateTool", "d"}};
  EXPECT_EQ(run("home_lifecycle_run",
                {{"plan", {{"target", target}, {"scope", Value::object()}, {"executable", "/x"},
                           {"uid", 1}, {"worker", worker}}},
                 {"confirmed", false}})
                .error(),
            busy);
  // The join was refused before its agent was started.
  EXPECT_TRUE(programs.runs(Program::agent).empty());

  // Creating the file ends the script's loop. It has to come before the join, which would
  // otherwise wait without end.
  std::ofstream(go).put('\n');
  // Up to here the checks are EXPECTs on purpose of order: an ASSERT that left the test with the
  // thread still joinable would destroy it and end the whole process.
  slow.join();
  ASSERT_TRUE(created.has_value()) << created.error();
  // Once it has answered, the next ceremony runs.
  EXPECT_TRUE(run("join_pool", {{"code", "123456"}}).has_value());
}

}  // namespace
