// Sealed files against the fake agent daemon: staging a file for sealing (the 64 MiB bound,
// the seal inbox, the staged file as the daemon finds it when the request arrives), fetching
// a sealed file into Downloads, and the receipt walk that decides whether forgetting a
// machine's remembered key is even asked of the daemon.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>

#include "agent/sealed_files.hpp"
#include "core/encoding.hpp"
#include "support/daemon_kit.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::AgentRequest;
using wf::test::run_agent_command;

// Both identifiers have the usual 36 characters; the tests add or remove one character to get a
// bad length.
const std::string file_id = "0f8e3a52-9c1d-4b7e-a6f0-2d4c5e6f7a8b";
const std::string node_id = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

// What the daemon found at the staged path when the seal-put request reached it.
struct StagedSighting {
  // Stays false when no request arrived or nothing was at the path, so a test that expects a
  // regular file fails instead of passing on an empty sighting.
  bool regular = false;
  unsigned mode = 0;
  std::uintmax_t size = 0;
  std::string digest;
};

// The sighting is taken inside the daemon's handler and read by the test afterwards, so both sides
// go through m_lock.
class SealedFiles : public ::testing::Test {
 protected:
  // Only works out the path. It creates nothing, so tests can use it to check that the inbox is
  // absent or to put something in its place.
  fs::path inbox() const { return home.home.personal_dir() / "config" / "seal-inbox"; }

  // Answers seal-put the way a daemon would after looking at the staged file.
  void look_at_staged_file() {
    // Runs while the command is still waiting for its answer, so it sees the file as it is at the
    // moment of the request and not as it may be left later.
    home.agent.on("seal-put", [this](const AgentRequest& request) {
      std::lock_guard lock(m_lock);
      const std::string path = request.parsed->at("seal").at("path").get<std::string>();
      struct stat st {};
      // lstat does not follow a link, so a symbolic link at the staged path would be reported as
      // not regular.
      if (::lstat(path.c_str(), &st) == 0) {
        m_sighting.regular = S_ISREG(st.st_mode);
        // Keeps the permission bits together with the set-id and sticky bits, so the comparison
        // with 0600 rules those out too.
        m_sighting.mode = st.st_mode & 07777;
        m_sighting.size = static_cast<std::uintmax_t>(st.st_size);
        m_sighting.digest = wf::sha256_digest(wf::test::read_file(path));
      }
      return AgentAnswer::ok({{"queued", true}});
    });
  }
  // Gives a copy made under the lock, so the caller can look at it without holding on to anything.
  StagedSighting sighting() {
    std::lock_guard lock(m_lock);
    return m_sighting;
  }

  // The content travels as base64 because JSON text cannot carry arbitrary bytes; the string may
  // hold zero bytes.
  static Value put_args(const std::string& name, const std::string& bytes) {
    return {{"fileName", name}, {"bytesBase64", wf::base64_encode(bytes)}};
  }

  wf::test::DaemonHome home;

 private:
  std::mutex m_lock;
  StagedSighting m_sighting;
};

TEST_F(SealedFiles, PutStagesAPrivateFileTheDaemonCanRead) {
  look_at_staged_file();
  const char raw[] = "quarterly numbers\n\x00\xff binary tail";
  // The length is given because the content has a zero byte in the middle, where a plain C string
  // would end; one is taken off for the terminator.
  const std::string content(raw, sizeof raw - 1);
  auto answer =
      run_agent_command("control_seal_put", put_args("r\xc3\xa9sum\xc3\xa9 2024.pdf", content));
  ASSERT_TRUE(answer) << answer.error();

  const std::string staged = answer->at("stagedPath").get<std::string>();
  EXPECT_EQ(fs::path(staged).parent_path(), inbox());
  // The name is made of `seal`, a number, the process id and the sanitised file name. The command
  // runs inside the test process, so getpid() here gives the same id.
  EXPECT_TRUE(std::regex_match(fs::path(staged).filename().string(),
                               std::regex("seal-[0-9]+-" + std::to_string(::getpid()) +
                                          "-rsum2024\\.pdf")));
  // Counts the decoded bytes, not the longer base64 text that was passed in.
  EXPECT_EQ(answer->at("sizeBytes"), content.size());
  // The daemon's answer is kept whole under a key of its own, so its fields cannot clash with
  // those that the application adds.
  EXPECT_EQ(answer->at("response"),
            (Value{{"schemaVersion", "zelph.agent-control/1"}, {"status", "ok"},
                   {"queued", true}}));

  // The daemon found the whole file, private to this user, when the request arrived.
  auto seen = sighting();
  EXPECT_TRUE(seen.regular);
  EXPECT_EQ(seen.mode, 0600u);
  EXPECT_EQ(seen.size, content.size());
  EXPECT_EQ(seen.digest, wf::sha256_digest(content));
  // The folder has to be closed to others as well, since the names of the staged files show what
  // is being sealed.
  EXPECT_EQ(wf::test::mode_of(inbox()), 0700u);

  // One request line, keys in ascending order, the sanitised name alone beside the path.
  auto requests = home.agent.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].raw, wf::json::compact(Value{
                                 {"schemaVersion", "zelph.agent-control/1"},
                                 {"seal", {{"name", "rsum2024.pdf"}, {"path", staged}}},
                                 {"verb", "seal-put"}}));
  // The comparison above relies on the JSON writer for its expected text; this one spells the
  // order of the keys out literally.
  EXPECT_NE(requests[0].raw.find("{\"name\":\"rsum2024.pdf\",\"path\":"), std::string::npos);
}

TEST_F(SealedFiles, SixtyFourMebibytesAreStagedOneByteMoreIsRefusedBeforeAnyWrite) {
  look_at_staged_file();
  std::string bytes(wf::agent::seal_put_max_bytes, '\0');
  // Puts a changing mark at the start of each 4,096-byte block. The marks repeat after 256 blocks,
  // but a block that is lost or swapped with its neighbour still changes the digest, which a file
  // of zeros would not show.
  for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i / 4096);
  const std::string digest = wf::sha256_digest(bytes);

  auto staged = run_agent_command("control_seal_put", put_args("big.bin", bytes));
  ASSERT_TRUE(staged) << staged.error();
  // Written out as a number so that a change of the constant itself is noticed.
  EXPECT_EQ(staged->at("sizeBytes"), 67108864u);
  auto seen = sighting();
  EXPECT_EQ(seen.size, 67108864u);
  EXPECT_EQ(seen.digest, digest);

  // One byte more still fits the base64 length bound (both encode to 89,478,488
  // characters), so it is the decoded size that refuses it.
  fs::remove_all(home.home.personal_dir());
  home.agent.clear_requests();
  // 67,108,864 leaves a remainder of 1 when divided by 3 and one byte more leaves 2. Both need
  // 22,369,622 groups of four characters, and only the padding shrinks from two signs to one.
  bytes.push_back('x');
  Value args = put_args("big.bin", bytes);
  ASSERT_EQ(args.at("bytesBase64").get_ref<const std::string&>().size(),
            wf::agent::seal_put_max_base64);
  auto refused = run_agent_command("control_seal_put", args);
  ASSERT_FALSE(refused);
  // These words come from the check after decoding; a text that is too long before decoding gets
  // other words, as the next test shows.
  EXPECT_EQ(refused.error(), "the file is empty or exceeds the app's seal bound");
  // The folder was removed just before, so its absence shows that the refused call did not even
  // create the inbox.
  EXPECT_FALSE(fs::exists(home.home.personal_dir()));
  EXPECT_TRUE(home.agent.requests().empty());
}

TEST_F(SealedFiles, PutRefusalsSendNothingAndWriteNothing) {
  const std::string bound_words =
      "a file to seal from the app is 1 byte through 67108864 bytes on this path";
  struct Case {
    const char* what;
    Value args;
    std::string error;
  };
  // The checks run in steps. The length of the text comes first and refuses both an empty one and
  // one a single character over. `====` passes that step but decodes to nothing, which the size
  // check then refuses. The underscore belongs to the URL alphabet, not to the standard one. The
  // last two cases fail while the arguments are read, before any of this.
  const Case cases[] = {
      {"empty base64", {{"fileName", "a"}, {"bytesBase64", ""}}, bound_words},
      {"base64 one character too long",
       {{"fileName", "a"}, {"bytesBase64", std::string(wf::agent::seal_put_max_base64 + 1, 'A')}},
       bound_words},
      {"decodes to zero bytes", {{"fileName", "a"}, {"bytesBase64", "===="}},
       "the file is empty or exceeds the app's seal bound"},
      {"url-safe alphabet", {{"fileName", "a"}, {"bytesBase64", "Zm9v_w"}},
       "the output is not canonical base64"},
      {"missing bytesBase64", {{"fileName", "a"}},
       "invalid args `bytesBase64` for command `control_seal_put`: command control_seal_put "
       "missing required key bytesBase64"},
      {"fileName of the wrong type", {{"fileName", 7}, {"bytesBase64", "Zm9v"}},
       "invalid args `fileName` for command `control_seal_put`: invalid type: integer `7`, "
       "expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = run_agent_command("control_seal_put", c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }
  // Nothing is cleared between the cases, so these two checks cover all of them at once.
  EXPECT_TRUE(home.agent.requests().empty());
  EXPECT_FALSE(fs::exists(home.home.personal_dir()));
}

TEST_F(SealedFiles, StagedNamesEndInTheSanitizedFileName) {
  home.agent.on("seal-put", AgentAnswer::ok());
  std::string long_name;
  for (int i = 0; i < 500; ++i) long_name += static_cast<char>('a' + i % 26);
  struct Case {
    std::string file_name;
    std::string sanitized;
  };
  // Slashes, spaces and non-ASCII characters are dropped while dots stay, so `../x y.txt` becomes
  // `..xy.txt`, which no longer leads out of the inbox. A name of which nothing remains becomes
  // `file`, and one of 500 letters keeps its first 120.
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../x y.txt", "..xy.txt"},
      {"r\xc3\xa9sum\xc3\xa9 2024.pdf", "rsum2024.pdf"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "file"},
      {long_name, long_name.substr(0, 120)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    home.agent.clear_requests();
    auto answer = run_agent_command("control_seal_put", put_args(c.file_name, "x"));
    ASSERT_TRUE(answer) << answer.error();
    fs::path staged = answer->at("stagedPath").get<std::string>();
    EXPECT_EQ(staged.parent_path(), inbox());
    const std::string name = staged.filename().string();
    // The next line subtracts the length and one more from the size; without this check a short
    // name would wrap round to a huge position and substr would throw.
    ASSERT_GT(name.size(), c.sanitized.size());
    EXPECT_EQ(name.substr(name.size() - c.sanitized.size() - 1), "-" + c.sanitized);
    // The file is still there after the daemon has answered, so the command does not tidy up
    // behind itself.
    EXPECT_TRUE(fs::is_regular_file(staged));
    auto requests = home.agent.requests("seal-put");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].parsed->at("seal").at("name"), c.sanitized);
  }
}

TEST_F(SealedFiles, PutPassesARefusalOnAndKeepsTheStagedFileWhenTheDaemonIsGone) {
  home.agent.on("seal-put", AgentAnswer::refused("sealing_unavailable", "no keyring"));
  auto refused = run_agent_command("control_seal_put", put_args("a.txt", "abc"));
  // The refusal comes back as a successful command with the daemon's words under `response`; only
  // a failed exchange is an error.
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(refused->at("response").at("status"), "refused");
  EXPECT_EQ(refused->at("response").at("code"), "sealing_unavailable");

  home.agent.stop();
  // Staging comes before the exchange, so this file is already written when the connection fails.
  auto gone = run_agent_command("control_seal_put", put_args("b.txt", "abc"));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().starts_with("the daemon control socket is unreachable: "))
      << gone.error();
  // The application never removes a staged file; the daemon clears its own inbox.
  std::size_t staged = 0;
  for (const auto& entry : fs::directory_iterator(inbox())) {
    staged += 1;
    EXPECT_EQ(wf::test::read_file(entry.path()), "abc");
  }
  // One file from the refused request and one from the request that never arrived.
  EXPECT_EQ(staged, 2u);
}

TEST_F(SealedFiles, PutReportsAnInboxThatCannotBeMade) {
  home.agent.on("seal-put", AgentAnswer::ok());
  // Only the parent is made, so that a plain file can take the inbox's own place. Creating the
  // folder then fails with error 17, and the command has to stop before it asks the daemon.
  fs::create_directories(inbox().parent_path());
  wf::test::write_file(inbox(), "a file where the inbox belongs");
  auto answer = run_agent_command("control_seal_put", put_args("a.txt", "abc"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "could not create the seal inbox: File exists (os error 17)");
  EXPECT_TRUE(home.agent.requests().empty());
}

TEST_F(SealedFiles, GetPreparesAPrivateFetchFolderAndNamesTheFile) {
  home.agent.on("seal-get", AgentAnswer::ok({{"queued", true}}));
  const fs::path folder = home.home.home() / "Downloads" / "Wendlefax-sealed" / file_id;
  struct Case {
    const char* what;
    Value args;
    std::string suffix;
  };
  // A missing name and a null one mean the same and give `sealed-file`. An empty string counts as
  // a name, so it goes through the sanitiser and comes out as `file`.
  const Case cases[] = {
      {"a picked name", {{"fileId", file_id}, {"name", "Tax return.pdf"}}, "-Taxreturn.pdf"},
      {"name null", {{"fileId", file_id}, {"name", nullptr}}, "-sealed-file"},
      {"name left out", {{"fileId", file_id}}, "-sealed-file"},
      {"empty name", {{"fileId", file_id}, {"name", ""}}, "-file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    home.agent.clear_requests();
    auto answer = run_agent_command("control_seal_get", c.args);
    ASSERT_TRUE(answer) << answer.error();
    const std::string out_path = answer->at("outPath").get<std::string>();
    EXPECT_EQ(fs::path(out_path).parent_path(), folder);
    EXPECT_TRUE(fs::path(out_path).filename().string().starts_with("read-"));
    EXPECT_TRUE(out_path.ends_with(c.suffix)) << out_path;
    EXPECT_EQ(answer->at("response").at("queued"), true);
    auto requests = home.agent.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The daemon is told the same path that the page receives, so the page can look for the result
    // there.
    EXPECT_EQ(requests[0].raw,
              wf::json::compact(Value{{"schemaVersion", "zelph.agent-control/1"},
                                      {"seal", {{"fileId", file_id}, {"outPath", out_path}}},
                                      {"verb", "seal-get"}}));
  }
  // Every folder the fetch had to make is private; the application writes no file there.
  EXPECT_EQ(wf::test::mode_of(home.home.home() / "Downloads"), 0700u);
  EXPECT_EQ(wf::test::mode_of(folder.parent_path()), 0700u);
  EXPECT_EQ(wf::test::mode_of(folder), 0700u);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(SealedFiles, GetHandsADaemonRefusalToThePageAsAnAnswer) {
  home.agent.on("seal-get", AgentAnswer::refused("sealed_file_unknown"));
  auto answer = run_agent_command("control_seal_get", {{"fileId", file_id}, {"name", "a"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->at("response").at("status"), "refused");
  EXPECT_EQ(answer->at("response").at("code"), "sealed_file_unknown");
  // The path is given even though the fetch was refused, so its presence does not mean that a file
  // is there; the page has to look at the status.
  EXPECT_TRUE(answer->contains("outPath"));
}

TEST_F(SealedFiles, GetRefusalsComeBeforeAnythingIsMadeOrSent) {
  // 36 hyphens pass the identifier check, so it looks at the length and at the characters but not
  // at where the hyphens stand.
  const std::string dashes(36, '-');
  auto hyphens = run_agent_command("control_seal_get", {{"fileId", dashes}});
  ASSERT_TRUE(hyphens) << hyphens.error();  // a daemon refusal, as no daemon verb is scripted
  home.agent.clear_requests();
  // The call above got past the check and made its folder. That has to go, or the final check that
  // Downloads is absent would fail.
  fs::remove_all(home.home.home() / "Downloads");

  struct Case {
    std::string file_id;
    std::string error;
  };
  // One character short, one too long, and two of the right length with characters that are not
  // allowed. The path with dots and slashes also has 36 characters, so it is the character check
  // that keeps it out of the folder name.
  const Case cases[] = {
      {file_id.substr(1), "the identifier is not a uuid"},
      {file_id + "a", "the identifier is not a uuid"},
      {"g" + file_id.substr(1), "the identifier is not a uuid"},
      {"../../../../etc/cron.d/x-aaaaaaaaaaa", "the identifier is not a uuid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_id);
    auto answer = run_agent_command("control_seal_get", {{"fileId", c.file_id}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }

  // An empty HOME is treated like a missing one; otherwise the fetch folder would become a path
  // relative to the working directory or to the root.
  home.home.set_env("HOME", "");
  auto no_home = run_agent_command("control_seal_get", {{"fileId", file_id}});
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error(), "the home directory is not set");
  home.home.unset_env("HOME");
  no_home = run_agent_command("control_seal_get", {{"fileId", file_id}});
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error(), "the home directory is not set");

  EXPECT_TRUE(home.agent.requests().empty());
  EXPECT_FALSE(fs::exists(home.home.home() / "Downloads"));
}

TEST_F(SealedFiles, GetReportsAFetchFolderThatCannotBeMade) {
  // The plain file stands above the folders to be made, so the system reports error 20. In the
  // inbox test the file stands in the place of the last folder, which gives error 17.
  wf::test::write_file(home.home.home() / "Downloads", "not a folder");
  auto answer = run_agent_command("control_seal_get", {{"fileId", file_id}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "could not create the results directory: Not a directory (os error 20)");
  EXPECT_TRUE(home.agent.requests().empty());
}

// The list goes in as given, oldest first; the forget command takes its last entries as the
// newest.
Value receipts(Value list) { return {{"schemaVersion", "zelph.agent-control/1"}, {"status", "ok"},
                                     {"receipts", std::move(list)}}; }
Value receipt(const std::string& event, const std::string& node, const char* reason = nullptr) {
  // Every receipt has the same time, so only its place in the list can decide which one is newer.
  Value r{{"event", event}, {"nodeId", node}, {"at", "2025-01-01T00:00:00Z"}};
  // Without a reason the key is left out altogether instead of being set to null.
  if (reason) r["reason"] = reason;
  return r;
}

TEST_F(SealedFiles, ForgetIsAskedOnlyWhenTheNewestReceiptOffersIt) {
  const Value drop = receipt("sealed-recipient-dropped", node_id, "recipient_attestation_changed");
  const Value forgot = receipt("sealed-pins-forgotten", node_id);
  // The same event for another machine. Placed after the drop it must be passed over, or it would
  // count as the answer for this one.
  const Value other = receipt("sealed-pins-forgotten", "11111111-2222-3333-4444-555555555555");
  struct Case {
    const char* what;
    Value status;
    bool offered;
  };
  // The newest receipt about this machine decides. A drop for a changed key offers the forgetting,
  // a later forgetting takes the offer away, and a later drop brings it back. A newer drop for
  // another reason hides the older one, so the walk must stop there and not search on for a drop
  // that fits.
  const Case cases[] = {
      {"dropped because its key changed", receipts({drop, other}), true},
      {"dropped, then already forgotten", receipts({drop, forgot}), false},
      {"forgotten, then dropped again", receipts({forgot, drop}), true},
      {"newest drop for another reason",
       receipts({drop, receipt("sealed-recipient-dropped", node_id, "offline")}), false},
      {"no receipts", receipts(Value::array()), false},
      {"a status answer without receipts", Value{{"status", "ok"}}, false},
  };
  // Scripted for the refused cases too, so that a request sent by mistake would be answered and
  // show up in the count.
  home.agent.on("sealed-pins-forget", AgentAnswer::ok({{"wasPinned", true}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    home.agent.clear_requests();
    home.agent.on("status", c.status);
    auto answer = run_agent_command("control_sealed_pins_forget", {{"nodeId", node_id}});
    auto requests = home.agent.requests();
    // Fatal, because the next line reads the first request.
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, R"({"schemaVersion":"zelph.agent-control/1","verb":"status"})");
    if (c.offered) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(*answer, (Value{{"schemaVersion", "zelph.agent-control/1"}, {"status", "ok"},
                                {"wasPinned", true}}));
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1].raw,
                R"({"schemaVersion":"zelph.agent-control/1","sealed":{"nodeId":")" + node_id +
                    R"("},"verb":"sealed-pins-forget"})");
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(),
                "sealed_pins_forget_not_offered: a remembered key is forgotten only for a "
                "machine left out of a sealed question because its key changed");
      // The status question alone was sent, so the decision was made in the application without
      // asking the daemon to forget.
      EXPECT_EQ(requests.size(), 1u);
    }
  }
}

TEST_F(SealedFiles, ForgetPassesTheDaemonsRefusalOnAndChecksTheNodeIdFirst) {
  // The receipt has to offer the forgetting, or the command would stop on its own and the daemon's
  // refusal would never be reached.
  home.agent.on("status", receipts({receipt("sealed-recipient-dropped", node_id,
                                            "recipient_attestation_changed")}));
  home.agent.on("sealed-pins-forget", AgentAnswer::refused("sealed_pins_unwritable"));
  auto refused = run_agent_command("control_sealed_pins_forget", {{"nodeId", node_id}});
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(refused->at("code"), "sealed_pins_unwritable");

  home.agent.clear_requests();
  // One character too many. The check comes before the status question, so not even that is sent.
  auto bad = run_agent_command("control_sealed_pins_forget", {{"nodeId", node_id + "0"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "sealed_pins_forget_requires_node_id: the machine is named by its node id");
  EXPECT_TRUE(home.agent.requests().empty());

  home.agent.stop();
  // The status question is the first exchange, so that is where a stopped daemon is noticed.
  auto gone = run_agent_command("control_sealed_pins_forget", {{"nodeId", node_id}});
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().starts_with("the daemon control socket is unreachable: "));
}

TEST_F(SealedFiles, EveryExchangeWaitsFiveSeconds) {
  home.agent.on("seal-get", AgentAnswer::ok());
  home.agent.on("seal-put", AgentAnswer::ok());
  // Without a receipt that offers it, the forget command would fail after the status question and
  // the fourth exchange would be missing.
  home.agent.on("status", receipts({receipt("sealed-recipient-dropped", node_id,
                                            "recipient_attestation_changed")}));
  home.agent.on("sealed-pins-forget", AgentAnswer::ok());
  wf::test::RecordingLink link;
  ASSERT_TRUE(wf::agent::control_seal_get(file_id, std::nullopt, link.link()));
  // `YWJj` is the base64 form of `abc`, so the call has something valid to stage.
  ASSERT_TRUE(wf::agent::control_seal_put("a", "YWJj", link.link()));
  ASSERT_TRUE(wf::agent::control_sealed_pins_forget(node_id, link.link()));
  auto asks = link.asks();
  // Three calls make four exchanges, because forgetting asks for the status first. Each of the two
  // has its own five seconds, so that command can take up to about ten.
  ASSERT_EQ(asks.size(), 4u);
  const char* verbs[] = {"seal-get", "seal-put", "status", "sealed-pins-forget"};
  for (std::size_t i = 0; i < asks.size(); ++i) {
    EXPECT_EQ(asks[i].verb, verbs[i]);
    EXPECT_TRUE(asks[i].socket.empty()) << "the configured socket is used";
    EXPECT_EQ(asks[i].timeout.seconds, 5u);
    EXPECT_EQ(asks[i].timeout.nanos, 0u);
  }
}

}  // namespace
