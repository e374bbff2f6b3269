// The personal pool record, its view and the hub_pool_record command, read from files in a
// temporary personal directory.

#include "config/pool_record.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/page_call.hpp"
#include "hub/commands.hpp"
#include "support/reply_sinks.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;

// Checks what the personal pool record yields when it is read from hub/pool.json under the
// personal directory. Each case writes the file, or leaves it out, and then looks at the parsed
// record, the URL and pool pair, the view for the page or the command that answers with that view.
// A record that cannot be read counts as no record, so the view falls back to isHub false without
// an error. The bounded read underneath does report its reasons, and those are tested by
// themselves.
class PoolRecord : public ::testing::Test {
 protected:
  wf::test::TempHome home;
  fs::path file = home.personal_dir() / "hub" / "pool.json";

  // Replaces earlier content, so a test can call it repeatedly. Binary mode keeps the byte count
  // exact, which the size tests depend on.
  void write(const std::string& text) const {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
};

// Has each known field plus "note", an unknown key that the record reader ignores. The policy and
// setup target readers refuse such keys.
const std::string full_record =
    "{\"schemaVersion\":\"zelph.personal-pool/1\",\"hubHome\":\"/srv/hub\",\"hubPort\":8443,"
    "\"postgresPort\":5432,\"createdAt\":\"2026-12-01T10:00:00Z\","
    "\"controlPlaneUrl\":\"https://192.0.2.10:8443\",\"poolId\":\"pool-1\",\"note\":\"ignored\"}";

TEST_F(PoolRecord, ViewShowsEveryFieldButTheTag) {
  write(full_record);
  // The view adds isHub and leaves out both schemaVersion and the unknown note.
  EXPECT_EQ(wf::hub::pool_record_view(), (Value{{"controlPlaneUrl", "https://192.0.2.10:8443"},
                                                {"createdAt", "2026-12-01T10:00:00Z"},
                                                {"hubHome", "/srv/hub"},
                                                {"hubPort", 8443},
                                                {"isHub", true},
                                                {"poolId", "pool-1"},
                                                {"postgresPort", 5432}}));
  auto hub = wf::hub::pool_record_hub();
  ASSERT_TRUE(hub.has_value());
  EXPECT_EQ(hub->first, "https://192.0.2.10:8443");
  EXPECT_EQ(hub->second, "pool-1");
}

TEST_F(PoolRecord, AbsentOptionalFieldsShowAsNull) {
  // An explicit null port and the keys that are absent come out alike: the view still has the key,
  // with null as its value.
  write("{\"schemaVersion\":\"zelph.personal-pool/1\",\"hubHome\":\"/h\",\"hubPort\":null}");
  EXPECT_EQ(wf::hub::pool_record_view(), (Value{{"controlPlaneUrl", nullptr},
                                                {"createdAt", nullptr},
                                                {"hubHome", "/h"},
                                                {"hubPort", nullptr},
                                                {"isHub", true},
                                                {"poolId", nullptr},
                                                {"postgresPort", nullptr}}));
  // A record without a control-plane URL names no hub, though it still makes this a hub.
  EXPECT_FALSE(wf::hub::pool_record_hub().has_value());
}

TEST_F(PoolRecord, SizeBoundIsInclusive) {
  // Trailing spaces are valid JSON whitespace, so the padding changes the size to exactly 16384
  // bytes and nothing else.
  write(full_record + std::string(16384 - full_record.size(), ' '));
  EXPECT_TRUE(wf::hub::pool_record().has_value());
  // One byte over the bound, the file is refused whole. Cutting it at 16384 bytes would still
  // leave a valid record.
  write(full_record + std::string(16385 - full_record.size(), ' '));
  EXPECT_FALSE(wf::hub::pool_record().has_value());
  EXPECT_EQ(wf::hub::pool_record_view(), (Value{{"isHub", false}}));
}

// Each parameter is the complete text of a pool.json that must not count as a record.
class Unreadable : public PoolRecord, public ::testing::WithParamInterface<std::string> {};

TEST_P(Unreadable, ReadsAsNoRecord) {
  write(GetParam());
  EXPECT_FALSE(wf::hub::pool_record().has_value());
  // The three readers must agree, so that a bad file is not a hub for one caller and nothing for
  // another.
  EXPECT_FALSE(wf::hub::pool_record_hub().has_value());
  EXPECT_EQ(wf::hub::pool_record_view(), (Value{{"isHub", false}}));
}

// One flaw per text: another or missing schema tag, no hubHome, a repeated key, a port that is
// text, negative or 4294967296 (one more than 32 unsigned bits hold), a numeric pool id, a second
// value after the record, and content that is not a JSON object.
INSTANTIATE_TEST_SUITE_P(
    Cases, Unreadable,
    ::testing::Values(
        "{\"schemaVersion\":\"zelph.personal-pool/2\",\"hubHome\":\"/h\"}", "{\"hubHome\":\"/h\"}",
        "{\"schemaVersion\":\"zelph.personal-pool/1\"}",
        "{\"schemaVersion\":\"zelph.personal-pool/1\",\"hubHome\":\"/h\",\"hubHome\":\"/i\"}",
        "{\"schemaVersion\":\"zelph.personal-pool/1\",\"hubHome\":\"/h\",\"hubPort\":\"8443\"}",
        "{\"schemaVersion\":\"zelph.personal-pool/1\",\"hubHome\":\"/h\",\"hubPort\":-1}",
        "{\"schemaVersion\":\"zelph.personal-pool/1\",\"hubHome\":\"/h\",\"hubPort\":4294967296}",
        "{\"schemaVersion\":\"zelph.personal-pool/1\",\"hubHome\":\"/h\",\"poolId\":7}",
        "{\"schemaVersion\":\"zelph.personal-pool/1\",\"hubHome\":\"/h\"} {}", "[]", "",
        "not json"));

TEST_F(PoolRecord, DirectoryAtThePathIsNoRecord) {
  // Makes a directory named pool.json, so the path exists but is not a regular file.
  fs::create_directories(file);
  EXPECT_EQ(wf::hub::pool_record_view(), (Value{{"isHub", false}}));
}

TEST_F(PoolRecord, NoPersonalDirectoryIsNoRecord) {
  write(full_record);
  // The file stays on disk. With both variables gone there is no personal directory to look in, so
  // it is not found.
  home.unset_env("XDG_DATA_HOME");
  home.unset_env("HOME");
  EXPECT_EQ(wf::hub::pool_record_view(), (Value{{"isHub", false}}));
}

TEST_F(PoolRecord, BoundedReadWordsItsRefusals) {
  EXPECT_EQ(
      wf::hub::bounded_read(home.root() / "none", 10).error(),
      (home.root() / "none").string() + " is unreadable: No such file or directory (os error 2)");
  // A directory gets the same words as a file over the limit, while a missing path is reported as
  // unreadable.
  EXPECT_EQ(wf::hub::bounded_read(home.root(), 10).error(),
            home.root().string() + " is not a bounded regular file");
  write("");
  // An empty file fits a limit of zero and gives an empty string, which is a success and not a
  // refusal.
  EXPECT_EQ(wf::hub::bounded_read(file, 0).value(), "");
  write("12345");
  EXPECT_EQ(wf::hub::bounded_read(file, 5).value(), "12345");
  // Five bytes against a limit of four. The content is refused, not shortened to "1234".
  EXPECT_EQ(wf::hub::bounded_read(file, 4).error(),
            file.string() + " is not a bounded regular file");
}

// Finds the command by name in the command table and calls its handler directly. The sink is
// shared with the reply, so the answer can still be read here after the call has been moved away.
wf::Result<Value> run(std::string_view name) {
  for (const auto& entry : wf::hub::hub_commands()) {
    if (entry.name != name) continue;
    EXPECT_EQ(entry.kind, wf::CommandKind::sync);
    auto sink = std::make_shared<wf::test::CapturedAnswer>();
    wf::PageCall call{std::string(name), Value::object(), "", "main", wf::Reply(sink)};
    entry.handler(std::move(call));
    // Looked at straight after the handler returns, because a synchronous command must have
    // answered by then.
    EXPECT_TRUE(sink->got.has_value()) << "the command returned without answering";
    return sink->got.value_or(wf::fail("no answer"));
  }
  ADD_FAILURE() << "no command " << name;
  return wf::fail("no command");
}

TEST_F(PoolRecord, CommandAnswersTheViewAtOnce) {
  // Nothing has been written yet, so the command answers successfully with isHub false. The file
  // is read again on each call, and the next answer shows the new record.
  EXPECT_EQ(run("hub_pool_record").value(), (Value{{"isHub", false}}));
  write(full_record);
  EXPECT_EQ(run("hub_pool_record").value(), wf::hub::pool_record_view());
  EXPECT_EQ(run("hub_pool_record").value()["isHub"], true);
}

}  // namespace
