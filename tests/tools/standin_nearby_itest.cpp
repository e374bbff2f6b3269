// The stand-in pool's six-digit pairing as real processes: `nearby-host` given a join code on
// its standard input, which stays open while it hosts, and `join-nearby` tries on the joining
// side, meeting in a rendezvous directory of the test's home. The host's lines follow the
// pairing's line protocol: hosting with six digits, a wrong try counted, the right digits
// delivered, the budget burned, the input's end stopping it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "core/unique_fd.hpp"
#include "support/program_run.hpp"
#include "support/temp_home.hpp"
#include "standin_nearby.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::ProgramRun;

const fs::path standin() { return wf::test::build_dir() / "wendlefax-standin-pool"; }

class StandinNearby : public ::testing::Test {
 protected:
  StandinNearby() {
    home.set_env("WENDLEFAX_STANDIN_NEARBY_DIR", (home.root() / "rendezvous").string());
    home.set_env("ZELPH_AGENT_STATE_PATH", (home.root() / "identity.json").string());
    ::mkfifo(fifo.c_str(), 0600);
  }

  // Starts the host with its standard input on the test's pipe and hands it the code.
  void host(const std::string& code) {
    run.emplace("/bin/sh", std::vector<std::string>{"-c", "exec \"$0\" nearby-host < \"$1\"",
                                                    standin().string(), fifo.string()});
    input = wf::UniqueFd(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(input);
    const std::string line = code + "\n";
    ASSERT_EQ(::write(input.get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // The host's standard output lines, read as JSON objects.
  std::vector<Value> lines() const {
    std::vector<Value> out;
    std::string text = run->output();
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      if (end == std::string::npos) break;
      if (auto value = wf::json::parse(text.substr(at, end - at))) out.push_back(*value);
      at = end + 1;
    }
    return out;
  }

  std::string shown_digits() {
    EXPECT_TRUE(run->wait_for_output("\"status\":\"hosting\"")) << run->error_output();
    return lines().at(0).value("digits", std::string());
  }

  // One join-nearby try: its exit status and what it printed.
  struct Try {
    std::optional<int> code;
    std::string out, err;
  };
  Try join_with(const std::string& digits) {
    ProgramRun joiner("/bin/sh", {"-c", "printf '%s\\n' \"$1\" | exec \"$0\" join-nearby",
                                  standin().string(), digits});
    Try t;
    t.code = joiner.wait();
    t.out = joiner.output();
    t.err = joiner.error_output();
    return t;
  }

  wf::test::TempHome home;
  fs::path fifo = home.root() / "host-input";
  std::optional<ProgramRun> run;
  wf::UniqueFd input;
};

TEST_F(StandinNearby, AWrongTryIsCountedAndTheRightDigitsAreDelivered) {
  host("zelph-join-v1.secret-code");
  const std::string digits = shown_digits();
  const Value hosting = lines().at(0);
  ASSERT_EQ(digits.size(), 6u);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(hosting["failureBudget"], wf::standin::nearby_failure_budget);
  EXPECT_TRUE(hosting["expiresAt"].is_string());

  const std::string wrong = digits == "000000" ? "111111" : "000000";
  const Try refused = join_with(wrong);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("those digits do not match the host's; 4 tries left"), std::string::npos)
      << refused.err;
  ASSERT_TRUE(run->wait_for_output("attempt-failed"));

  const Try joined = join_with(digits);
  ASSERT_EQ(joined.code, 0) << joined.err;
  auto receipt = wf::json::parse(joined.out);
  ASSERT_TRUE(receipt);
  EXPECT_EQ((*receipt)["status"], "joined");
  EXPECT_TRUE(fs::exists(home.root() / "identity.json"));
  EXPECT_EQ(run->wait(), 0);
  const std::vector<Value> seen = lines();
  ASSERT_EQ(seen.size(), 3u) << run->output();
  EXPECT_EQ(seen[1], (Value{{"failedAttempts", 1}, {"status", "attempt-failed"}}));
  EXPECT_EQ(seen[2], (Value{{"status", "delivered"}}));
  EXPECT_EQ(run->output().find("secret-code"), std::string::npos) << "the code was printed";
  EXPECT_EQ(run->error_output().find("secret-code"), std::string::npos);

  // The digits are spent: a later try finds no host.
  const Try late = join_with(digits);
  EXPECT_EQ(late.code, 1);
  EXPECT_NE(late.err.find("no host on this network shows six digits"), std::string::npos) << late.err;
}

TEST_F(StandinNearby, TheEndOfItsInputStopsTheHost) {
  host("code");
  const std::string digits = shown_digits();
  input.reset();
  EXPECT_EQ(run->wait(), 0);
  EXPECT_EQ(lines().back(), (Value{{"status", "stopped"}}));
  EXPECT_EQ(join_with(digits).code, 1) << "the stopped host's digits no longer work";
}

TEST_F(StandinNearby, TooManyWrongTriesBurnTheDigits) {
  host("code");
  const std::string digits = shown_digits();
  const std::string wrong = digits == "000000" ? "111111" : "000000";
  for (int i = 0; i < wf::standin::nearby_failure_budget; ++i) EXPECT_EQ(join_with(wrong).code, 1);
  EXPECT_EQ(run->wait(), 0);
  EXPECT_EQ(lines().back(), (Value{{"status", "burned"}}));
  EXPECT_EQ(join_with(digits).code, 1);
}

// As scripts/try runs it: a made-up device tries wrong digits, then the right ones, and joins;
// its node id is left in the rendezvous, where the stand-in hub's roster finds it.
TEST_F(StandinNearby, TheMadeUpVisitorTriesOnceWrongThenJoins) {
  home.set_env("WENDLEFAX_STANDIN_NEARBY_VISITOR", "1");
  EXPECT_TRUE(wf::standin::nearby_visitors().empty());
  host("code");
  shown_digits();
  EXPECT_EQ(run->wait(), 0);
  const std::vector<Value> seen = lines();
  ASSERT_EQ(seen.size(), 3u) << run->output();
  EXPECT_EQ(seen[1], (Value{{"failedAttempts", 1}, {"status", "attempt-failed"}}));
  EXPECT_EQ(seen[2], (Value{{"status", "delivered"}}));
  const auto visitors = wf::standin::nearby_visitors();
  ASSERT_EQ(visitors.size(), 1u);
  EXPECT_EQ(visitors[0].size(), 36u);
  EXPECT_EQ(visitors[0][14], '4');
}

TEST_F(StandinNearby, AHostWithoutACodeShowsNoDigits) {
  host("   ");
  EXPECT_EQ(run->wait(), 1);
  EXPECT_TRUE(lines().empty()) << run->output();
  EXPECT_NE(run->error_output().find("no join code on standard input"), std::string::npos);
}

}  // namespace
