// The consent records on real files: the first entry, the cap, what is kept, every refusal
// leaving the file as it was, and the size and file-type bounds of the reading.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json_text.hpp"
#include "grants/commands.hpp"
#include "grants/consent_record.hpp"
#include "support/table_command.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::grants::append_consent_entry;
using wf::grants::site_key_consent;
using wf::grants::teach_consent;
using wf::grants::tool_consent;

constexpr const char* uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

Value tool_fields(int n = 0) {
  return {{"callerId", uuid},
          {"callerKind", "device"},
          {"cardSha256", std::string(64, 'a')},
          {"toolName", "tool-" + std::to_string(n)}};
}

Value record_of(int entries, const std::string& tag) {
  Value doc{{"schemaVersion", tag}, {"entries", Value::array()}};
  for (int i = 0; i < entries; ++i) doc["entries"].push_back({{"n", i}});
  return doc;
}

TEST(ConsentRecord, TheFirstAcceptanceCreatesAPrivateRecord) {
  wf::test::TempHome home;
  auto got = wf::test::run_table_command(wf::grants::grants_commands(), "tool_consent_accept",
                                         tool_fields());
  ASSERT_TRUE(got) << got.error();
  const fs::path path = home.personal_dir() / "tool-consent.json";
  EXPECT_EQ((*got)["entries"], 1);
  EXPECT_EQ((*got)["recorded"], true);
  EXPECT_EQ((*got)["path"], path.string());
  EXPECT_EQ((*got)["entry"]["toolName"], "tool-0");
  EXPECT_EQ((*got)["entry"]["accepted"].get<std::string>().size(), 20u);

  const std::string text = wf::test::read_file(path);
  EXPECT_LT(text.find("\"entries\""), text.find("\"schemaVersion\""));
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find("{\n  \"entries\": [\n    {\n      \"accepted\": "), 0u) << text;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto parsed = wf::json::parse(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["entries"][0], (*got)["entry"]);
}

TEST(ConsentRecord, TheCapKeepsTheNewestEntriesAndForeignContentStays) {
  wf::test::TempHome home;
  const fs::path dir = home.personal_dir();
  fs::create_directories(dir);
  struct Case {
    const wf::grants::ConsentKind& kind;
    int before;
    std::size_t after;
    int first_kept;
  };
  const Case cases[] = {
      {tool_consent, 64, 64, 1}, {tool_consent, 70, 64, 7},
      {teach_consent, 64, 65, 0}, {teach_consent, 300, 256, 45},
      {site_key_consent, 64, 64, 1}, {wf::grants::telegram_consent, 70, 64, 7},
  };
  for (const auto& c : cases) {
    Value doc = record_of(c.before, std::string(c.kind.tag));
    doc["note"] = {{"kept", true}};
    write(dir / c.kind.file, doc.dump());
    auto got = append_consent_entry(c.kind, tool_fields(1));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["entries"], c.after);
    auto back = wf::json::parse(wf::test::read_file(dir / c.kind.file));
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["entries"].size(), c.after);
    EXPECT_EQ((*back)["entries"][0], (Value{{"n", c.first_kept}}));
    EXPECT_EQ((*back)["entries"].back()["toolName"], "tool-1");
    EXPECT_EQ((*back)["note"], (Value{{"kept", true}}));
  }
}

TEST(ConsentRecord, RefusalsLeaveTheRecordAsItWas) {
  wf::test::TempHome home;
  const fs::path dir = home.personal_dir();
  fs::create_directories(dir);
  const fs::path path = dir / "site-key-consent.json";
  struct Case {
    std::string text;
    std::string error_start;
  };
  const Case cases[] = {
      {"", "the site-key-consent record is unreadable: "},
      {"[]", "the site-key-consent record uses an unsupported schema version"},
      {R"({"schemaVersion":"zelph.site-key-consent/2","entries":[]})",
       "the site-key-consent record uses an unsupported schema version"},
      {R"({"schemaVersion":"zelph.tool-consent/1","entries":[]})",
       "the site-key-consent record uses an unsupported schema version"},
      {R"({"schemaVersion":"zelph.site-key-consent/1","entries":{}})",
       "the site-key-consent record has no entries"},
      {R"({"schemaVersion":"zelph.site-key-consent/1"})", "the site-key-consent record has no entries"},
  };
  for (const auto& c : cases) {
    write(path, c.text);
    auto got = append_consent_entry(site_key_consent, Value{{"label", "x"}});
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().rfind(c.error_start, 0), 0u) << got.error();
    EXPECT_EQ(wf::test::read_file(path), c.text);
  }
}

TEST(ConsentRecord, OnlyABoundedRegularFileIsRead) {
  wf::test::TempHome home;
  const fs::path dir = home.personal_dir();
  fs::create_directories(dir);
  const fs::path path = dir / "tool-consent.json";

  fs::create_directory(path);
  auto directory = append_consent_entry(tool_consent, tool_fields());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), "Is a directory (os error 21)");
  fs::remove(path);

  // A link planted at the record's place is not followed, and its target is untouched.
  const fs::path elsewhere = home.root() / "elsewhere.json";
  const std::string foreign = record_of(1, "zelph.tool-consent/1").dump();
  write(elsewhere, foreign);
  fs::create_symlink(elsewhere, path);
  auto link = append_consent_entry(tool_consent, tool_fields());
  ASSERT_FALSE(link);
  EXPECT_EQ(wf::test::read_file(elsewhere), foreign);
  fs::remove(path);

  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto fifo = append_consent_entry(tool_consent, tool_fields());
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error(), "the tool-consent record is not a regular file");
  fs::remove(path);

  write(path, std::string(wf::grants::consent_record_max_bytes + 1, ' '));
  auto big = append_consent_entry(tool_consent, tool_fields());
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "the tool-consent record is larger than 4194304 bytes");
}

TEST(ConsentRecord, WithoutAPersonalDirectoryNothingIsRecorded) {
  wf::test::TempHome home;
  home.unset_env("XDG_DATA_HOME");
  home.set_env("HOME", "");
  auto got = append_consent_entry(tool_consent, tool_fields());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "no support directory for this user");
}

TEST(ConsentRecord, TheConsentCommandsCheckTheirFieldsFirst) {
  wf::test::TempHome home;
  struct Case {
    const char* command;
    Value args;
    std::string error;
  };
  Value tool = tool_fields();
  Value upper = tool;
  upper["cardSha256"] = std::string(64, 'A');
  Value bad_kind = tool;
  bad_kind["callerKind"] = "Bot";
  Value bad_id = tool;
  bad_id["callerId"] = "x";
  Value site{{"label", "  Shop  "}, {"botId", uuid}, {"origins", 2}, {"cardSha256", std::string(64, 'b')}};
  Value nine = site;
  nine["origins"] = 9;
  Value none = site;
  none["origins"] = 0;
  const Case cases[] = {
      {"tool_consent_accept", bad_kind, "the consent record's fields are out of bounds"},
      {"tool_consent_accept", bad_id, "the identifier is not a uuid"},
      {"site_key_consent_accept", nine, "the consent record's fields are out of bounds"},
      {"site_key_consent_accept", none, "the consent record's fields are out of bounds"},
  };
  for (const auto& c : cases) {
    auto got = wf::test::run_table_command(wf::grants::grants_commands(), c.command, c.args);
    ASSERT_FALSE(got) << c.args.dump();
    EXPECT_EQ(got.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(home.personal_dir() / "tool-consent.json"));

  auto recorded = wf::test::run_table_command(wf::grants::grants_commands(), "tool_consent_accept", upper);
  ASSERT_TRUE(recorded) << recorded.error();
  EXPECT_EQ((*recorded)["entry"]["cardSha256"], std::string(64, 'A'));
  auto site_recorded =
      wf::test::run_table_command(wf::grants::grants_commands(), "site_key_consent_accept", site);
  ASSERT_TRUE(site_recorded) << site_recorded.error();
  EXPECT_EQ((*site_recorded)["entry"]["label"], "Shop");
  EXPECT_EQ((*site_recorded)["entry"]["origins"], 2);
}

}  // namespace
