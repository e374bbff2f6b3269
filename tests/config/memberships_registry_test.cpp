// The memberships registry's reader, lookups and writer on real files in a temporary home.

#include "config/memberships_registry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/child_process.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wf::memberships;

// Checks how the memberships list is read, searched and rewritten, using real files in a temporary
// home. Tests put hand-built JSON at the registry path, then call the reader, the lookups or the
// writer and compare results, exact error texts and, after a write, the bytes on disk. The reader
// reports why a list is unusable, the lookups treat such a list as empty, and the writer refuses
// to replace it. The helpers build valid entries and documents, so a test need spell out only what
// it changes.
class Registry : public ::testing::Test {
 protected:
  wf::test::TempHome home;
  fs::path file = home.personal_dir() / "config" / "memberships.json";

  void write(const std::string& text) const {
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the code under test opens the file.
    std::ofstream(file, std::ios::binary) << text;
  }
  std::string read_back() const {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The extra text goes in just before the closing brace and must bring its own leading comma, as
  // in ,"caPath":null. Neither argument is escaped, so both must already be valid inside JSON.
  static std::string entry_json(const std::string& id, const std::string& extra = "") {
    return "{\"id\":\"" + id +
           "\",\"citizenship\":\"guest\",\"label\":\"L\",\"hubUrl\":\"https://h/\","
           "\"socketPath\":\"/tmp/s.sock\",\"stateRoot\":\"/r/" +
           id + "\",\"joinedAt\":\"2026-12-14T21:34:39Z\"" + extra + "}";
  }
  static std::string document(const std::string& entries) {
    return "{\"schemaVersion\":\"zelph.memberships/1\",\"memberships\":[" + entries + "]}";
  }
};

// Fills the required fields and leaves caPath, joinedNodeId and guestProfile unset, so a test can
// add an optional one and see whether the rest are omitted.
MembershipEntry sample(const std::string& id) {
  MembershipEntry e;
  e.id = id;
  e.citizenship = "guest";
  e.label = "Ann's pool";
  e.hubUrl = "https://hub.example:8443/";
  e.socketPath = "/tmp/wendlefax-0/" + id + ".sock";
  e.stateRoot = "/home/ann/.local/share/wendlefax/memberships/" + id;
  e.joinedAt = "2026-12-14T21:34:39Z";
  return e;
}

// A missing file is the normal state before the first join, so it gives an empty list and no
// error. The lookup then reports that the name is unknown.
TEST_F(Registry, AbsentFileIsAnEmptyRegistry) {
  auto registry = read_registry();
  ASSERT_TRUE(registry.has_value()) << registry.error();
  EXPECT_TRUE(registry->memberships.empty());
  EXPECT_EQ(membership_entry("guest-3f2a9c1e").error(), "no membership named guest-3f2a9c1e");
}

TEST_F(Registry, SizeBoundIsInclusive) {
  std::string doc = document(entry_json("a"));
  // Spaces after the document bring it to exactly 65536 bytes, the largest size accepted, without
  // changing its meaning.
  write(doc + std::string(65536 - doc.size(), ' '));
  ASSERT_TRUE(read_registry().has_value());
  EXPECT_EQ(membership_entry("a")->label, "L");

  write(doc + std::string(65537 - doc.size(), ' '));
  EXPECT_EQ(read_registry().error(), "the memberships list is not a file of at most 65536 bytes");
  // The lookup does not pass on the size error. The entry is in the file, yet the answer is the
  // same as for a name that was never joined.
  EXPECT_EQ(membership_entry("a").error(), "no membership named a");
}

TEST_F(Registry, DirectoryIsRefusedLikeAnOversizeFile) {
  // Creates a directory with the registry's own file name.
  fs::create_directories(file);
  EXPECT_EQ(read_registry().error(), "the memberships list is not a file of at most 65536 bytes");
}

TEST_F(Registry, SymbolicLinkIsFollowed) {
  fs::create_directories(file.parent_path());
  std::ofstream(home.root() / "elsewhere.json") << document(entry_json("linked"));
  fs::create_symlink(home.root() / "elsewhere.json", file);
  EXPECT_EQ(membership_entry("linked")->id, "linked");
}

// With an empty prefix the error must match exactly. Otherwise it must begin with the prefix and
// contain the error text anywhere, which leaves room for details such as a position in the file.
struct BadDocument {
  const char* name;
  std::string text;
  std::string error;        // exact, or
  std::string prefix = "";  // the beginning of the error
};

class RegistryRefused : public Registry, public ::testing::WithParamInterface<BadDocument> {};

TEST_P(RegistryRefused, WithTheReadersWords) {
  write(GetParam().text);
  auto registry = read_registry();
  ASSERT_FALSE(registry.has_value());
  if (GetParam().prefix.empty()) {
    EXPECT_EQ(registry.error(), GetParam().error);
  } else {
    EXPECT_TRUE(registry.error().starts_with(GetParam().prefix)) << registry.error();
    EXPECT_NE(registry.error().find(GetParam().error), std::string::npos) << registry.error();
  }
}

// Starts the errors about JSON form and fields. A wrong schema tag has its own wording and does
// not use it.
const std::string json_prefix = "the memberships list is not this version's JSON: ";

// A missing tag is reported as an empty one, and quotes inside a foreign tag are escaped in the
// message. An entry may also be an array of values in field order. It has room for eleven, so the
// last case fails with length 12. The trailing text case has an empty error, which any message
// contains, so there only the prefix is tested.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryRefused,
    ::testing::Values(
        BadDocument{"no_tag", "{\"memberships\":[]}",
                    "the memberships list is \"\", not zelph.memberships/1"},
        BadDocument{"other_tag_escaped", "{\"schemaVersion\":\"zelph.\\\"m\\\"/2\"}",
                    "the memberships list is \"zelph.\\\"m\\\"/2\", not zelph.memberships/1"},
        BadDocument{"entry_with_extra_key",
                    "{\"schemaVersion\":\"zelph.memberships/1\",\"memberships\":[" +
                        std::string("{\"id\":\"a\",\"citizenship\":\"guest\",\"label\":\"L\","
                                    "\"hubUrl\":\"u\",\"socketPath\":\"s\",\"stateRoot\":\"r\","
                                    "\"joinedAt\":\"t\",\"colour\":\"red\"}]}"),
                    "unknown field `colour`", json_prefix},
        BadDocument{"entry_without_joined_at",
                    "{\"schemaVersion\":\"zelph.memberships/1\",\"memberships\":[{\"id\":\"a\","
                    "\"citizenship\":\"guest\",\"label\":\"L\",\"hubUrl\":\"u\",\"socketPath\":"
                    "\"s\",\"stateRoot\":\"r\"}]}",
                    "missing field `joinedAt`", json_prefix},
        BadDocument{"foreign_document_key",
                    "{\"schemaVersion\":\"zelph.memberships/1\",\"owner\":1}",
                    "unknown field `owner`", json_prefix},
        BadDocument{"repeated_key",
                    "{\"schemaVersion\":\"zelph.memberships/1\",\"schemaVersion\":\"x\"}",
                    "duplicate field `schemaVersion`", json_prefix},
        BadDocument{"flag_not_boolean",
                    "{\"schemaVersion\":\"zelph.memberships/1\",\"memberships\":[[\"a\",\"g\","
                    "\"L\",\"u\",null,\"s\",\"r\",null,\"t\",{\"tiers\":{\"native\":1}}]]}",
                    "invalid type: integer `1`, expected a boolean", json_prefix},
        BadDocument{"trailing_text", "{\"schemaVersion\":\"zelph.memberships/1\"} x", "",
                    json_prefix},
        BadDocument{"array_entry_too_long",
                    "{\"schemaVersion\":\"zelph.memberships/1\",\"memberships\":[[\"a\",\"g\","
                    "\"L\",\"u\",null,\"s\",\"r\",null,\"t\",null,null,\"extra\"]]}",
                    "invalid length 12", json_prefix}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Registry, OptionalKeysReadAsAbsentAndProfilesDefaultTheirFlags) {
  // The second entry is in array form: the null in fifth place is caPath and node-b in eighth
  // place is joinedNodeId. It ends after joinedAt, so the fields that follow are absent.
  write(document(entry_json("a", ",\"caPath\":null,\"guestProfile\":{\"label\":\"Ann\"}") + "," +
                 "[\"b\",\"worker\",\"Lunderby\",\"https://l/\",null,\"/s\",\"/r\",\"node-b\","
                 "\"2026-01-01T00:00:00Z\"]"));
  auto a = membership_entry("a");
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_FALSE(a->caPath.has_value());
  ASSERT_TRUE(a->guestProfile.has_value());
  // The profile named just a label, so the tiers object is filled in with all four flags false.
  EXPECT_EQ(guest_profile_json(a->guestProfile), (wf::json::Value{{"label", "Ann"},
                                                                  {"tiers",
                                                                   {{"native", false},
                                                                    {"serving", false},
                                                                    {"shardHosting", false},
                                                                    {"wasmBatch", false}}}}));
  auto b = membership_entry("b");
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(b->citizenship, "worker");
  EXPECT_EQ(b->joinedNodeId, "node-b");
  // An absent profile becomes null, not a profile with every flag off.
  EXPECT_EQ(guest_profile_json(b->guestProfile), nullptr);
}

TEST_F(Registry, LookupsFindTheFirstOfTwoEqualIds) {
  std::string second = entry_json("a");
  // Replaces the three characters of the quoted L with a quoted word, so the entry stays valid
  // JSON and differs from the first in its label alone.
  second.replace(second.find("\"L\""), 3, "\"second\"");
  write(document(entry_json("a") + "," + second));
  EXPECT_EQ(membership_entry("a")->label, "L");
}

// The lookups swallow the parse error, so their callers cannot tell a broken list from an empty
// one. Code that needs the reason has to call read_registry.
TEST_F(Registry, UnreadableRegistryReadsAsHoldingNothing) {
  write("not json");
  EXPECT_FALSE(membership("a").has_value());
  EXPECT_EQ(membership_entry("a").error(), "no membership named a");
}

// The samples mark out the rule: 1 to 32 characters, a lowercase letter first, then lowercase
// letters, digits or hyphens. A final hyphen is allowed, 32 letters pass and 33 do not.
TEST(MembershipId, FollowsTheShortLowercaseWordRule) {
  for (const std::string& ok :
       std::vector<std::string>{"a", "a-", "guest-3f2a9c1e", "public", std::string(32, 'z')}) {
    EXPECT_TRUE(valid_membership_id(ok)) << ok;
  }
  for (const std::string& bad :
       std::vector<std::string>{"", "A1", "1a", "-a", "guest_1", "aé", std::string(33, 'z')}) {
    EXPECT_FALSE(valid_membership_id(bad)) << bad;
    // A malformed id gets its own message instead of "no membership named", so the form is checked
    // before the answer of a lookup.
    EXPECT_EQ(membership_entry(bad).error(), "the membership id must be a short lowercase word");
  }
}

// Both old guest-1 entries disappear and the new one goes to the end, after public. Keys follow a
// fixed order with joinedNodeId ahead of joinedAt, and unset optional fields such as caPath are
// omitted.
TEST_F(Registry, JoinWriteReplacesEveryEqualIdAndKeepsTheDeclaredLayout) {
  write(document(entry_json("guest-1") + "," + entry_json("public") + "," + entry_json("guest-1")));
  MembershipEntry fresh = sample("guest-1");
  fresh.joinedNodeId = "node-9";
  // The flags are positional: wasmBatch, shardHosting, native, serving. The values true, false,
  // true, false therefore switch on wasmBatch and native, as the expected text shows.
  fresh.guestProfile = GuestProfileView{{true, false, true, false}, std::nullopt};
  auto path = write_registry([&](MembershipsRegistry& r) { put_entry(r, fresh); });
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, file);
  EXPECT_EQ(read_back(),
            "{\n"
            "  \"schemaVersion\": \"zelph.memberships/1\",\n"
            "  \"memberships\": [\n"
            "    {\n"
            "      \"id\": \"public\",\n"
            "      \"citizenship\": \"guest\",\n"
            "      \"label\": \"L\",\n"
            "      \"hubUrl\": \"https://h/\",\n"
            "      \"socketPath\": \"/tmp/s.sock\",\n"
            "      \"stateRoot\": \"/r/public\",\n"
            "      \"joinedAt\": \"2026-12-14T21:34:39Z\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"guest-1\",\n"
            "      \"citizenship\": \"guest\",\n"
            "      \"label\": \"Ann's pool\",\n"
            "      \"hubUrl\": \"https://hub.example:8443/\",\n"
            "      \"socketPath\": \"/tmp/wendlefax-0/guest-1.sock\",\n"
            "      \"stateRoot\": \"/home/ann/.local/share/wendlefax/memberships/guest-1\",\n"
            "      \"joinedNodeId\": \"node-9\",\n"
            "      \"joinedAt\": \"2026-12-14T21:34:39Z\",\n"
            "      \"guestProfile\": {\n"
            "        \"tiers\": {\n"
            "          \"wasmBatch\": true,\n"
            "          \"shardHosting\": false,\n"
            "          \"native\": true,\n"
            "          \"serving\": false\n"
            "        }\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions, which must give
  // access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(file.string() + ".next"));
}

TEST_F(Registry, FirstWriteCreatesTheDirectoriesAndAnEmptyListReadsBack) {
  // A callback that changes nothing still writes the file, here from the empty list that a missing
  // file stands for.
  auto path = write_registry([](MembershipsRegistry&) {});
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(read_back(),
            "{\n  \"schemaVersion\": \"zelph.memberships/1\",\n  \"memberships\": []\n}\n");
  EXPECT_TRUE(fs::is_directory(home.personal_dir() / "state"));
}

// Reading turns the null into an unset field, and the writer omits unset fields, so even an update
// without changes rewrites the entry in this shorter form.
TEST_F(Registry, NullCaPathIsLeftOutOnTheNextWrite) {
  write(document(entry_json("a", ",\"caPath\":null")));
  ASSERT_TRUE(write_registry([](MembershipsRegistry&) {}).has_value());
  EXPECT_EQ(read_back().find("caPath"), std::string::npos);
}

// The update stops at the reader's error before the callback's result could be stored. Starting
// again from an empty list would drop every membership in the existing file, so its bytes must
// stay as they were.
TEST_F(Registry, UnreadableRegistryIsNotOverwritten) {
  write("{\"schemaVersion\":\"zelph.memberships/0\"}");
  auto path = write_registry([&](MembershipsRegistry& r) { put_entry(r, sample("a")); });
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error(),
            "the memberships list is \"zelph.memberships/0\", not zelph.memberships/1");
  EXPECT_EQ(read_back(), "{\"schemaVersion\":\"zelph.memberships/0\"}");
}

TEST_F(Registry, StagingPathIsTheRegistryNameWithNextAppended) {
  // A directory at the staging path makes the staging step fail with its own words.
  fs::create_directories(file.string() + ".next");
  auto path = write_registry([](MembershipsRegistry&) {});
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error(), "could not stage the memberships registry: Is a directory (os error 21)");
  // The final name is untouched when staging fails, so no partial registry appears there.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(Registry, DerivedPaths) {
  EXPECT_EQ(membership_root("guest-3f2a9c1e"),
            home.personal_dir() / "memberships" / "guest-3f2a9c1e");
  // The socket directory contains the numeric user id, so the test asks for the current one and
  // works under any account.
  auto uid = wf::current_uid();
  ASSERT_TRUE(uid.has_value());
  EXPECT_EQ(membership_socket_path("guest-3f2a9c1e"),
            "/tmp/wendlefax-" + std::to_string(*uid) + "/guest-3f2a9c1e.sock");
  // With neither variable set, a membership root cannot be derived, yet reading still gives an
  // empty list. Only the write reports an error, because it needs a real place for the file.
  home.unset_env("XDG_DATA_HOME");
  home.unset_env("HOME");
  EXPECT_FALSE(membership_root("a").has_value());
  EXPECT_TRUE(read_registry()->memberships.empty());
  EXPECT_EQ(write_registry([](MembershipsRegistry&) {}).error(),
            "the home is not set; the personal directories cannot be derived");
}

}  // namespace
