// Fetching a group's outputs against the stand-in hub over TLS into a temporary home: what is
// fetched, checked and written, with which modes; what is never written (a digest that does
// not match, a shard without an output); and the names from the hub that never reach a path.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hub/commands.hpp"
#include "core/encoding.hpp"
#include "support/hub_home.hpp"
#include "support/table_command.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubKit;

// The ids have the shape of a uuid because the command refuses others before using them in a path.
// The last character of each job id matches its name, which keeps the expected requests readable.
constexpr const char* results_group_id = "2c4e6a80-1b3d-4f5a-9c7e-0d2f4a6b8c91";
constexpr const char* job_a = "a0000000-0000-4000-8000-00000000000a";
constexpr const char* job_b = "b0000000-0000-4000-8000-00000000000b";
constexpr const char* job_c = "c0000000-0000-4000-8000-00000000000c";

// Runs the command by its name in the hub's command table, so the argument name and the error text
// are checked along with the work itself.
wf::Result<Value> fetch(const std::string& id = results_group_id) {
  return wf::test::run_table_command(wf::hub::hub_commands(), "hub_job_group_results",
                                     {{"groupId", id}});
}

std::string group_path(const std::string& id = results_group_id) {
  return "/v1/operator/job-groups/" + id;
}
std::string output_path(const std::string& job) { return "/v1/operator/jobs/" + job + "/output"; }

// The digest is taken over the same bytes that are encoded, so this answer passes the command's
// check. Tests that want a mismatch build their own object.
Value output_answer(const std::string& bytes) {
  return {{"digest", ::wf::sha256_digest(bytes)}, {"outputBase64", ::wf::base64_encode(bytes)}};
}

// Repeats the folder layout the command is expected to use below the home directory: a shared
// results folder, then one folder for each group.
fs::path results_dir(const HubKit& kit) {
  return kit.home.home() / "Downloads" / "Wendlefax-results" / results_group_id;
}

// A file that cannot be opened also reads as an empty string, so comparing with "" does not show
// that the file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Uses lstat so that a symbolic link reports its own mode and not its target's. The mask keeps the
// set-id and sticky bits besides the permissions, so an unexpected one makes the comparison fail.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Directory order is unspecified, hence the sort. Every entry is listed, so a leftover temporary
// file would show up in the comparisons.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(JobGroupResults, VerifiedOutputsAreWrittenPrivatelyAndTheRestReported) {
  HubKit kit;
  const std::string first = "first output\n";
  std::string second;
  // That makes 600 bytes, more than the 512 kept for the preview. The cut falls after 256 whole
  // characters.
  for (int i = 0; i < 300; ++i) second += "\u00e9";  // 300 two-byte characters
  // The first four entries earn a row in the results. The other five are left out without an
  // error: a negative index, a floating-point 1.0, an index given as text, a missing job id and an
  // entry that is not an object.
  const Value shards = Value::array({
      {{"jobId", job_a}, {"shardIndex", 0}, {"state", "accepted"}, {"outputDigest", "sha256:x"}},
      {{"jobId", job_b}, {"shardIndex", 1}, {"state", "accepted"}, {"outputDigest", nullptr}},
      {{"jobId", job_c}, {"shardIndex", 2}, {"state", "accepted"}, {"outputDigest", "sha256:y"}},
      {{"jobId", job_b}, {"shardIndex", 3}, {"outputDigest", "sha256:z"}},
      {{"jobId", job_a}, {"shardIndex", -1}, {"outputDigest", "sha256:x"}},
      {{"jobId", job_a}, {"shardIndex", 1.0}, {"outputDigest", "sha256:x"}},
      {{"jobId", job_a}, {"shardIndex", "4"}, {"outputDigest", "sha256:x"}},
      {{"shardIndex", 5}, {"outputDigest", "sha256:x"}},
      "not an entry",
  });
  kit.hub.on("GET", group_path(), HubAnswer::json(200, {{"phase", "completed"}, {"shards", shards}}));
  // The answer's own digest is what the bytes are checked against. The listed "sha256:x" matches
  // no output here, yet the shard is fetched and written.
  kit.hub.on("GET", output_path(job_a), HubAnswer::json(200, output_answer(first)));
  kit.hub.on("GET", output_path(job_c), HubAnswer::json(200, output_answer(second)));
  // One refused output does not fail the command. Its shard is reported with fetched false and the
  // status, and the other files stand.
  kit.hub.on("GET", output_path(job_b), HubAnswer::json(403, {{"code", "forbidden"}}));

  auto answer = fetch();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const fs::path dir = results_dir(kit);
  const std::string preview = second.substr(0, 512);
  // The whole answer is compared, so a stray member would fail too. Shard 1 has no httpStatus
  // because nothing was asked, while shard 3 has no state because the hub sent none. sizeBytes
  // counts the full output, 600 for the second file, not the shortened preview.
  EXPECT_EQ(
      *answer,
      (Value{{"directory", dir.string()},
             {"groupId", results_group_id},
             {"phase", "completed"},
             {"results",
              Value::array({
                  {{"digest", ::wf::sha256_digest(first)},
                   {"fetched", true},
                   {"jobId", job_a},
                   {"path", (dir / "shard-0.out").string()},
                   {"preview", first},
                   {"shardIndex", 0},
                   {"sizeBytes", first.size()},
                   {"state", "accepted"}},
                  {{"fetched", false}, {"jobId", job_b}, {"shardIndex", 1}, {"state", "accepted"}},
                  {{"digest", ::wf::sha256_digest(second)},
                   {"fetched", true},
                   {"jobId", job_c},
                   {"path", (dir / "shard-2.out").string()},
                   {"preview", preview},
                   {"shardIndex", 2},
                   {"sizeBytes", second.size()},
                   {"state", "accepted"}},
                  {{"fetched", false}, {"httpStatus", 403}, {"jobId", job_b}, {"shardIndex", 3}},
              })}}));

  EXPECT_EQ(read_file(dir / "shard-0.out"), first);
  EXPECT_EQ(read_file(dir / "shard-2.out"), second);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"shard-0.out", "shard-2.out"}));
  EXPECT_EQ(mode_of(dir / "shard-0.out"), 0600u);
  EXPECT_EQ(mode_of(dir / "shard-2.out"), 0600u);
  EXPECT_EQ(mode_of(dir), 0700u);
  // The shared results folder is private as well, not only the group's folder inside it.
  EXPECT_EQ(mode_of(dir.parent_path()), 0700u);
  // The shard without an output digest was never asked for.
  std::vector<std::string> asked;
  for (const auto& request : kit.hub.requests()) asked.push_back(request.path);
  // Requests go out one by one in shard order after the group itself. job_a appears once although
  // dropped entries name it too, and the request for job_b belongs to shard 3.
  EXPECT_EQ(asked, (std::vector<std::string>{group_path(), output_path(job_a), output_path(job_c),
                                             output_path(job_b)}));

  // A second fetch rewrites the same names.
  kit.hub.on("GET", output_path(job_a), HubAnswer::json(200, output_answer("changed")));
  auto again = fetch();
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(read_file(dir / "shard-0.out"), "changed");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"shard-0.out", "shard-2.out"}));
}

// Shard 0 is good and is written before shard 1 is looked at. The mismatch then fails the whole
// command, but the file already written stays.
TEST(JobGroupResults, AnOutputThatDoesNotMatchItsDigestIsNeverWritten) {
  struct Case {
    const char* what;
    Value output;
  };
  // Digests are compared as exact text and must be present. substr(7) skips the "sha256:" prefix,
  // so the last case differs from the right digest only in the case of that prefix. An empty
  // object is refused too, and does not count as an empty output.
  const std::vector<Case> cases = {
      {"another digest", {{"digest", ::wf::sha256_digest("other")}, {"outputBase64", ::wf::base64_encode("bytes")}}},
      {"no digest", {{"outputBase64", ::wf::base64_encode("bytes")}}},
      {"no digest and no output", Value::object()},
      {"digest in upper case", {{"digest", "SHA256:" + ::wf::sha256_digest("bytes").substr(7)},
                                {"outputBase64", ::wf::base64_encode("bytes")}}},
  };
  for (const auto& c : cases) {
    // A new home for each case keeps a file from an earlier case out of the listing below.
    HubKit kit;
    const Value shards = Value::array({
        {{"jobId", job_a}, {"shardIndex", 0}, {"outputDigest", "d"}},
        {{"jobId", job_b}, {"shardIndex", 1}, {"outputDigest", "d"}},
    });
    kit.hub.on("GET", group_path(), HubAnswer::json(200, {{"shards", shards}}));
    kit.hub.on("GET", output_path(job_a), HubAnswer::json(200, output_answer("kept")));
    kit.hub.on("GET", output_path(job_b), HubAnswer::json(200, c.output));
    auto answer = fetch();
    ASSERT_FALSE(answer.has_value()) << c.what;
    EXPECT_EQ(answer.error(), "shard 1: the output digest did not match the hub's record") << c.what;
    EXPECT_EQ(names_in(results_dir(kit)), std::vector<std::string>{"shard-0.out"}) << c.what;
  }
}

// Zero bytes are a valid output as long as the digest of zero bytes comes with them. The shard's
// index, 7, names the file, although it is the first entry of the list.
TEST(JobGroupResults, AnEmptyOutputWithTheEmptyDigestIsAnEmptyFile) {
  HubKit kit;
  kit.hub.on("GET", group_path(),
             HubAnswer::json(200, {{"shards", Value::array({{{"jobId", job_a}, {"shardIndex", 7}, {"outputDigest", "d"}}})}}));
  kit.hub.on("GET", output_path(job_a), HubAnswer::json(200, output_answer("")));
  auto answer = fetch();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const Value& result = (*answer)["results"][0];
  EXPECT_EQ(result["sizeBytes"], 0);
  EXPECT_EQ(result["preview"], "");
  // The hub sent neither a state nor a phase, and both read as null here.
  EXPECT_EQ(result["state"], nullptr);
  EXPECT_EQ((*answer)["phase"], nullptr);
  EXPECT_EQ(read_file(results_dir(kit) / "shard-7.out"), "");
}

TEST(JobGroupResults, NamesFromTheHubAreCheckedBeforeTheyReachAPath) {
  HubKit kit;
  // Bad group ids: nothing is asked.
  for (const std::string id : {"../../../../../../../../../../etc/xyz", "2c4e6a80-1b3d-4f5a-9c7e-0d2f4a6b8c9",
                               "2c4e6a80-1b3d-4f5a-9c7e-0d2f4a6b8c9g", "/tmp/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
    auto answer = fetch(id);
    ASSERT_FALSE(answer.has_value()) << id;
    EXPECT_EQ(answer.error(), "the identifier is not a uuid") << id;
  }
  EXPECT_TRUE(kit.hub.requests().empty());

  // A job id that is not an identifier is never put into a request path.
  const Value shards = Value::array({
      {{"jobId", job_a}, {"shardIndex", 0}, {"outputDigest", "d"}},
      {{"jobId", "../job-groups/2c4e6a80-1b3d-4f5a-9c7e"}, {"shardIndex", 1}, {"outputDigest", "d"}},
  });
  kit.hub.on("GET", group_path(), HubAnswer::json(200, {{"shards", shards}}));
  kit.hub.on("GET", output_path(job_a), HubAnswer::json(200, output_answer("a")));
  auto answer = fetch();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "shard 1: the hub named a job that is not a uuid");
  EXPECT_EQ(kit.hub.requests().size(), 2u);
  EXPECT_EQ(names_in(results_dir(kit)), std::vector<std::string>{"shard-0.out"});
}

// Links are planted at two levels, the shared results folder and a single output's name, and they
// are treated differently: the first is refused, the second replaced.
TEST(JobGroupResults, NoLinkIsFollowedIntoOrOutOfTheResultsFolder) {
  HubKit kit;
  const fs::path elsewhere = kit.home.root() / "elsewhere";
  fs::create_directories(elsewhere);
  const Value shards = Value::array({{{"jobId", job_a}, {"shardIndex", 0}, {"outputDigest", "d"}}});
  kit.hub.on("GET", group_path(), HubAnswer::json(200, {{"shards", shards}}));
  kit.hub.on("GET", output_path(job_a), HubAnswer::json(200, output_answer("secret output")));

  // The results folder itself a link to another place: refused, nothing written there.
  fs::create_directories(kit.home.home() / "Downloads");
  fs::create_directory_symlink(elsewhere, kit.home.home() / "Downloads" / "Wendlefax-results");
  auto linked = fetch();
  ASSERT_FALSE(linked.has_value());
  EXPECT_TRUE(linked.error().starts_with("could not create the results directory: ")) << linked.error();
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // A link standing at an output's name is replaced, and what it pointed at is left alone.
  fs::remove(kit.home.home() / "Downloads" / "Wendlefax-results");
  const fs::path dir = results_dir(kit);
  fs::create_directories(dir);
  const fs::path target = elsewhere / "victim";
  std::ofstream(target) << "untouched";
  fs::create_symlink(target, dir / "shard-0.out");
  auto answer = fetch();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Writing through the link would have changed this file. The output must take over the name
  // itself, which is why the name is a plain file with mode 0600 afterwards.
  EXPECT_EQ(read_file(target), "untouched");
  EXPECT_FALSE(fs::is_symlink(dir / "shard-0.out"));
  EXPECT_EQ(read_file(dir / "shard-0.out"), "secret output");
  EXPECT_EQ(mode_of(dir / "shard-0.out"), 0600u);
}

// Files may grow to a few bytes only while it lives; a write beyond that fails with EFBIG
// instead of ending the process.
class SmallFileLimit {
 public:
  // The signal is ignored before the limit drops, because the default action of SIGXFSZ ends the
  // process. Only the soft limit is lowered: the hard one stays, so the destructor can raise the
  // soft limit again without privileges.
  explicit SmallFileLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = m_saved;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  // Undoes the steps in reverse, so the low limit is gone before the signal's old handling
  // returns.
  ~SmallFileLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
  }

 private:
  // Both the limit and the signal handling belong to the whole process, so every thread is
  // affected while an object lives. Keep its scope down to the one call under test.
  rlimit m_saved{};
  void (*m_handler)(int) = nullptr;
};

TEST(JobGroupResults, AnOutputThatFailsToBeWrittenNeverTakesTheFinalName) {
  HubKit kit;
  const Value shards = Value::array({{{"jobId", job_a}, {"shardIndex", 0}, {"outputDigest", "d"}}});
  kit.hub.on("GET", group_path(), HubAnswer::json(200, {{"shards", shards}}));
  kit.hub.on("GET", output_path(job_a), HubAnswer::json(200, output_answer("the earlier output")));
  auto first = fetch();
  ASSERT_TRUE(first.has_value()) << first.error();

  // 4096 bytes cannot fit under the limit of 100 set below, while the 18 bytes of the first output
  // were written without a limit.
  kit.hub.on("GET", output_path(job_a), HubAnswer::json(200, output_answer(std::string(4096, 'n'))));
  // Declared outside the block so that the result outlives the limit, and the checks run with
  // normal file sizes again.
  wf::Result<Value> failed;
  {
    SmallFileLimit limit(100);
    failed = fetch();
  }
  const fs::path file = results_dir(kit) / "shard-0.out";
  ASSERT_FALSE(failed.has_value());
  // The message names the final file, not the temporary one.
  EXPECT_TRUE(failed.error().starts_with("could not write " + file.string() + ": ")) << failed.error();
  // The earlier file keeps its name and bytes, and no staged part is left beside it.
  EXPECT_EQ(read_file(file), "the earlier output");
  EXPECT_EQ(names_in(results_dir(kit)), std::vector<std::string>{"shard-0.out"});
}

// The steps share one home and build on each other, so their order matters: the check that nothing
// was created works only before the first successful fetch.
TEST(JobGroupResults, GroupAndHomeRefusals) {
  HubKit kit;
  kit.hub.on("GET", group_path(), HubAnswer::json(404, {{"code", "not_found"}}));
  auto missing = fetch();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "the hub answered 404 for the group");
  // No folder is made until the hub has answered for the group with success.
  EXPECT_FALSE(fs::exists(kit.home.home() / "Downloads"));

  // A shards member that is not an array counts as no shards. The command succeeds with an empty
  // list and still makes the folder.
  kit.hub.on("GET", group_path(), HubAnswer::json(200, {{"phase", "running"}, {"shards", "none"}}));
  auto empty = fetch();
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ((*empty)["results"], Value::array());
  EXPECT_EQ((*empty)["phase"], "running");
  EXPECT_TRUE(fs::is_directory(results_dir(kit)));

  // An empty HOME is treated like a missing one. The group answer above is still in place, so the
  // refusal comes from the home directory alone.
  kit.home.set_env("HOME", "");
  auto no_home = fetch();
  ASSERT_FALSE(no_home.has_value());
  EXPECT_EQ(no_home.error(), "the home directory is not set");

  kit.hub.on("GET", group_path(),
             HubAnswer::json(200, {{"shards", Value::array({{{"jobId", job_a}, {"shardIndex", 0}, {"outputDigest", "d"}}})}}));
  // The digest "d" would not match either, so the message about base64 shows that decoding comes
  // before the digest check.
  kit.hub.on("GET", output_path(job_a), HubAnswer::json(200, {{"digest", "d"}, {"outputBase64", "**"}}));
  // Puts the home back; otherwise the last fetch would meet the same refusal as the one before.
  kit.home.set_env("HOME", kit.home.home().string());
  auto broken = fetch();
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), "the output is not canonical base64");
}

}  // namespace
