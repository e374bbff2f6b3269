// Private JSON documents: the staging name, the exact text, the modes, refusal of a planted
// symbolic link, the error texts of each step, and writers of one target in parallel.

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "core/json_text.hpp"
#include "core/private_file.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Ordered;
using wf::json::Value;
using wf::test::mode_of;
using wf::test::read_file;
using wf::test::write_file;

// Only the last dot of the file name counts, so "a.b.json" becomes "a.b.next". A name with no
// extension gets ".next" added, a leading dot does not start an extension (".hidden" gives
// ".hidden.next"), and a dot in a directory name is left alone.
TEST(StagingPath, ReplacesTheExtension) {
  struct Case {
    const char* target;
    const char* staging;
  };
  const Case cases[] = {
      {"/d/tool-consent.json", "/d/tool-consent.next"},
      {"/d/x.json", "/d/x.next"},
      {"/d/noext", "/d/noext.next"},
      {"/d/a.b.json", "/d/a.b.next"},
      {"/d/.hidden", "/d/.hidden.next"},
      {"rel/x.json", "rel/x.next"},
      {"/d.dir/x", "/d.dir/x.next"},
  };
  for (const auto& c : cases) EXPECT_EQ(wf::staging_path(c.target), fs::path(c.staging));
}

// The paths are built from home in declaration order, so home must stay the first member. The
// staging path is spelled out by hand here and has to match what the writer derives from target.
class PrivateFile : public ::testing::Test {
 protected:
  wf::test::TempHome home;
  fs::path dir = home.root() / "docs";
  fs::path target = dir / "x.json";
  fs::path staging = dir / "x.next";

  // The writer does not create directories, as the first half of EachStepHasItsOwnErrorText shows,
  // so the directory must exist before each test.
  void SetUp() override { fs::create_directory(dir); }
};

TEST_F(PrivateFile, WritesPrettyTextWithOneNewlineAndMode0600) {
  // The keys are given out of order on purpose: Value sorts them, so "a" comes first and
  // "schemaVersion" last in the text below.
  const Value value = {{"schemaVersion", "zelph.test/1"},
                       {"b", Value::array()},
                       {"a", Value::object()},
                       {"c", {1, "x", true, nullptr}},
                       {"nested", {{"k", "v"}}}};
  ASSERT_TRUE(wf::write_private_json(target, value).has_value());
  EXPECT_EQ(read_file(target),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [],\n"
            "  \"c\": [\n"
            "    1,\n"
            "    \"x\",\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"nested\": {\n"
            "    \"k\": \"v\"\n"
            "  },\n"
            "  \"schemaVersion\": \"zelph.test/1\"\n"
            "}\n");
  EXPECT_EQ(mode_of(target), 0600U);
  // The staging file is renamed onto the target, so a successful write leaves nothing at the
  // staging path.
  EXPECT_FALSE(fs::exists(staging));
}

TEST_F(PrivateFile, OrderedValuesKeepTheirOrder) {
  // Unlike Value, Ordered keeps insertion order; "zeta" before "alpha" would be swapped by any
  // sorting on the way to the file.
  Ordered value = Ordered::object();
  value["schemaVersion"] = "zelph.test/1";
  value["zeta"] = 1;
  value["alpha"] = 2;
  ASSERT_TRUE(wf::write_private_json(target, value).has_value());
  EXPECT_EQ(read_file(target),
            "{\n  \"schemaVersion\": \"zelph.test/1\",\n  \"zeta\": 1,\n  \"alpha\": 2\n}\n");
}

TEST_F(PrivateFile, ReplacesTheTargetWhole) {
  // The old text is far longer than the new one, so any part of it that survived would show up
  // after the new document.
  write_file(target, std::string(5000, ' ') + "{\"old\": true}\n", 0600);
  ASSERT_TRUE(wf::write_private_json(target, Value{{"new", 1}}).has_value());
  EXPECT_EQ(read_file(target), "{\n  \"new\": 1\n}\n");
}

TEST_F(PrivateFile, AStagingFileLeftBehindIsTruncatedAndMadePrivate) {
  // The leftover is longer than the new document and readable by others. Opening an existing file
  // neither shortens it nor applies the creation mode by itself, so without truncation a tail of z
  // would remain, and without setting the mode the target would end up 0644.
  write_file(staging, std::string(10000, 'z'), 0644);
  ASSERT_EQ(mode_of(staging), 0644U);
  ASSERT_TRUE(wf::write_private_json(target, Value{{"k", "v"}}).has_value());
  EXPECT_EQ(read_file(target), "{\n  \"k\": \"v\"\n}\n");
  EXPECT_EQ(mode_of(target), 0600U);
  EXPECT_FALSE(fs::exists(staging));
}

TEST_F(PrivateFile, ASymbolicLinkAtTheStagingPathIsRefused) {
  const fs::path victim = home.root() / "victim";
  write_file(victim, "precious\n", 0644);
  write_file(target, "{}\n", 0600);
  // Following this link would truncate the victim and make it 0600, which is why its text and its
  // mode are both checked below.
  fs::create_symlink(victim, staging);

  auto written = wf::write_private_json(target, Value{{"k", "v"}});
  ASSERT_FALSE(written.has_value());
  // Error 40 is ELOOP on Linux, the answer of an open that refuses to follow a link in the last
  // path component.
  EXPECT_EQ(written.error(),
            "could not stage the record: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(victim), "precious\n");
  EXPECT_EQ(mode_of(victim), 0644U);
  EXPECT_EQ(read_file(target), "{}\n");
  // The refusal does not clean up: the link stays where it was, so a later write would be refused
  // as well.
  EXPECT_TRUE(fs::is_symlink(staging));
}

TEST_F(PrivateFile, EachStepHasItsOwnErrorText) {
  // No directory to stage in.
  auto written = wf::write_private_json(home.root() / "missing" / "x.json", Value::object());
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "could not stage the record: No such file or directory (os error 2)");

  // A directory in the target's place: the rename fails and the complete document stays
  // staged; the old target is untouched.
  fs::create_directory(target);
  // The file inside makes it visible at the end that the directory was neither emptied nor
  // replaced.
  write_file(target / "inside", "", 0600);
  written = wf::write_private_json(target, Value{{"k", 1}});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "could not write the record: Is a directory (os error 21)");
  // Staging had already succeeded when the rename failed, so the full new text can still be read
  // from the staging path.
  EXPECT_EQ(read_file(staging), "{\n  \"k\": 1\n}\n");
  EXPECT_TRUE(fs::exists(target / "inside"));
}

TEST_F(PrivateFile, WritesOfOneTargetInParallelAllLandWhole) {
  // Unserialised, one writer truncates the staging file under another or renames it away
  // before the other's rename, which then fails; every write here must succeed and the
  // target must always hold one writer's whole document.
  constexpr int writers = 6;
  constexpr int rounds = 60;
  // Each thread appends only to its own vector and the main thread reads them after the joins, so
  // no lock is needed.
  std::vector<std::string> failures[writers];
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      // Every writer has its own padding length, from 2000 characters for writer 0 to 12000 for
      // writer 5, so a mix of two documents cannot pass for a whole one.
      const Value value = {{"writer", w}, {"padding", std::string(2000 * (w + 1), 'p')}};
      for (int r = 0; r < rounds; ++r) {
        auto written = wf::write_private_json(target, value);
        if (!written) failures[w].push_back(written.error());
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int w = 0; w < writers; ++w) {
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(failures[w].empty()) << failures[w].front();
  }
  auto final_value = wf::json::parse(read_file(target));
  ASSERT_TRUE(final_value.has_value()) << final_value.error();
  // Which writer finishes last is not fixed. The document names its writer, and the padding must
  // then have the length that belongs to that number.
  const int w = (*final_value)["writer"].get<int>();
  EXPECT_EQ((*final_value)["padding"], std::string(2000 * (w + 1), 'p'));
}

}  // namespace
