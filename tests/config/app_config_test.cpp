// The application configuration: the strict reader, the staged writer and its two updates,
// and the getters' order of environment, file and default.

#include <gtest/gtest.h>

#include <thread>

#include "config/app_config.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
namespace ac = wf::app_config;
using wf::test::mode_of;
using wf::test::read_file;
using wf::test::write_file;

// Fixture tests build a known mix of file, environment and directory state inside a temporary
// home, then call the configuration functions and compare the result. Reader tests put raw JSON in
// app.json and expect either a filled AppConfig or nothing at all. Writer tests pass a callback
// that edits an AppConfig, then check the bytes, permission bits and error text left on disk. The
// getters share that file and a set of environment variables, which SetUp clears before any test
// writes its own state.
constexpr const char* tag = "zelph.app-config/1";

class AppConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An inherited variable would outrank the file in the getters, so the settings of the shell
    // that runs the tests must be removed before anything is checked.
    for (const char* v : variables) home.unset_env(v);
    // Tests write app.json and its neighbours straight into this directory, so it has to exist
    // before their bodies run.
    fs::create_directories(config_dir());
  }

  fs::path config_dir() const { return home.personal_dir() / "config"; }
  fs::path app_json() const { return config_dir() / "app.json"; }
  void write_config(std::string_view text) const { write_file(app_json(), text, 0600); }

  // These are the same six names as in the getters table below. A getter that gains a variable
  // needs it here as well, or a value from the outer environment could decide the test.
  static constexpr const char* variables[] = {
      "ZELPH_TRAY_ACTIVATE_TOOL", "ZELPH_TRAY_DEACTIVATE_TOOL",
      "ZELPH_TRAY_AGENT_EXECUTABLE", "ZELPH_AGENT_STATE_PATH",
      "ZELPH_AGENT_CONTROL_SOCKET_PATH", "ZELPH_JOIN_CA_OUTPUT_PATH"};

  // GoogleTest builds a new fixture object for each test, so files and variables set through this
  // home start afresh every time.
  wf::test::TempHome home;
};

// ---------------------------------------------------------------------------------------------
// Reading

TEST_F(AppConfigTest, NoFileIsNoConfig) { EXPECT_EQ(ac::load_app_config(), std::nullopt); }

// All fifteen keys are present, and the text values all differ, so a reader that stored one key in
// another's field would be caught.
TEST_F(AppConfigTest, ReadsEveryKey) {
  write_config(R"({"schemaVersion":"zelph.app-config/1","controlSocketPath":"/s",
    "agentExecutable":"/a","hubUrl":"https://hub","caPath":"/ca","poolId":"p","joinedNodeId":"n","autostart":true,
    "lanEnabled":false,"agentStatePath":"/st","joinCaOutputPath":"/j","activateTool":"/on",
    "deactivateTool":"/off","kickstartTool":"/k","socialOrigin":"https://social"})");
  const auto config = ac::load_app_config();
  // Stops the test here when nothing was read, because the lines below dereference the optional.
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->schemaVersion, tag);
  EXPECT_EQ(config->controlSocketPath, "/s");
  EXPECT_EQ(config->agentExecutable, "/a");
  EXPECT_EQ(config->hubUrl, "https://hub");
  EXPECT_EQ(config->caPath, "/ca");
  EXPECT_EQ(config->poolId, "p");
  EXPECT_EQ(config->joinedNodeId, "n");
  EXPECT_EQ(config->autostart, true);
  // The field is optional, and an unset optional does not equal false, so this also proves that a
  // false in the file is kept apart from a missing key.
  EXPECT_EQ(config->lanEnabled, false);
  EXPECT_EQ(config->agentStatePath, "/st");
  EXPECT_EQ(config->joinCaOutputPath, "/j");
  EXPECT_EQ(config->activateTool, "/on");
  EXPECT_EQ(config->deactivateTool, "/off");
  EXPECT_EQ(config->kickstartTool, "/k");
  EXPECT_EQ(config->socialOrigin, "https://social");
}

// Reading is all or nothing: one bad key discards the good ones too. With poolId given as 7, the
// correct tag beside it does not save the file.
TEST_F(AppConfigTest, DamagedFilesCountAsNoFile) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Where a case carries the right tag, the refusal can come only from the defect it is named
  // after. The tag is compared exactly, so one trailing space is enough to fail. The last case
  // uses an ordinary literal because a raw string would keep \xFF as four characters instead of
  // one invalid byte.
  const Case cases[] = {
      {"malformed", R"({"schemaVersion":"zelph.app-config/1")"},
      {"trailing data", R"({"schemaVersion":"zelph.app-config/1"} {})"},
      {"a sixteenth key", R"({"schemaVersion":"zelph.app-config/1","extra":"x"})"},
      {"a repeated key", R"({"schemaVersion":"zelph.app-config/1","poolId":"a","poolId":"b"})"},
      {"text for a boolean", R"({"schemaVersion":"zelph.app-config/1","autostart":"true"})"},
      {"number for a text", R"({"schemaVersion":"zelph.app-config/1","poolId":7})"},
      {"null tag", R"({"schemaVersion":null})"},
      {"another tag", R"({"schemaVersion":"zelph.app-config/2"})"},
      {"tag with a space", R"({"schemaVersion":"zelph.app-config/1 "})"},
      {"no tag", R"({"hubUrl":"https://hub"})"},
      {"an array", R"(["zelph.app-config/1"])"},
      {"not an object", R"("zelph.app-config/1")"},
      {"empty", ""},
      {"invalid UTF-8", "{\"schemaVersion\":\"zelph.app-config/1\",\"poolId\":\"\xFF\"}"},
  };
  for (const auto& c : cases) {
    // Adds the case name to a failure message, since every case fails on the same source line.
    SCOPED_TRACE(c.name);
    write_config(c.text);
    EXPECT_EQ(ac::load_app_config(), std::nullopt);
    // Every getter then falls back past the file.
    EXPECT_EQ(ac::agent_executable(), "/usr/bin/wendlefax-agent");
  }
}

// A null for an ordinary key leaves that field empty and the rest of the file stays valid. This
// differs from a null schemaVersion, which makes the whole file count as missing.
TEST_F(AppConfigTest, NullIsUnset) {
  write_config(R"({"schemaVersion":"zelph.app-config/1","hubUrl":null,"autostart":null})");
  const auto config = ac::load_app_config();
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->hubUrl, std::nullopt);
  EXPECT_EQ(config->autostart, std::nullopt);
}

TEST_F(AppConfigTest, SizeBoundIsInclusive) {
  // This object is 51 bytes long, so the 16384 case adds 16333 spaces and the 16385 case one more.
  const std::string head = R"({"schemaVersion":"zelph.app-config/1","poolId":"p"})";
  struct Case {
    std::size_t size;
    bool read;
  };
  // The largest accepted size is 16384 bytes. The last case, one byte below it, also shows that a
  // refused file does not affect the next read.
  for (const Case c : {Case{16384, true}, Case{16385, false}, Case{16383, true}}) {
    SCOPED_TRACE(c.size);
    // White space after the object is allowed, so padding changes only the size.
    write_config(head + std::string(c.size - head.size(), ' '));
    // Confirms the padding arithmetic first; with a wrong size on disk the boundary cases would
    // prove nothing.
    ASSERT_EQ(fs::file_size(app_json()), c.size);
    EXPECT_EQ(ac::load_app_config().has_value(), c.read);
  }
}

// The type check applies to what the path resolves to: a link to a regular file is read, while a
// directory or a link without a target counts as no file.
TEST_F(AppConfigTest, OnlyARegularFileIsRead) {
  const fs::path real = home.root() / "real.json";
  write_file(real, R"({"schemaVersion":"zelph.app-config/1","poolId":"linked"})", 0600);
  fs::create_symlink(real, app_json());
  auto config = ac::load_app_config();
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->poolId, "linked");

  // Removes the link itself, not real.json, which frees the name for the directory.
  fs::remove(app_json());
  fs::create_directory(app_json());
  EXPECT_EQ(ac::load_app_config(), std::nullopt);

  fs::remove(app_json());
  // Nothing is ever created at this target, so the link exists but opening it cannot succeed.
  fs::create_symlink(home.root() / "dangling", app_json());
  EXPECT_EQ(ac::load_app_config(), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Getters

using Getter = std::string (*)();

// One row ties a getter to the variable and the JSON key that can override it, so a single test
// can run the same precedence steps for all of them.
struct GetterCase {
  const char* variable;
  const char* key;
  Getter get;
  // A function instead of a fixed string, because some defaults lie under the temporary home,
  // whose path is known only while a test runs. A null pointer means the default is not compared
  // here.
  std::string (*fallback)(const wf::test::TempHome&);
};

using Home = wf::test::TempHome;

// The lambdas capture nothing, which lets them convert to the plain function pointers of
// GetterCase. The control socket getter returns a result that can fail, so its row turns a failure
// into "<failed>", which cannot be mistaken for an empty path.
const GetterCase getters[] = {
    {"ZELPH_TRAY_ACTIVATE_TOOL", "activateTool", ac::activate_tool,
     [](const Home&) { return std::string("/usr/lib/wendlefax/tools/Activate-Wendlefax.sh"); }},
    {"ZELPH_TRAY_DEACTIVATE_TOOL", "deactivateTool", ac::deactivate_tool,
     [](const Home&) { return std::string("/usr/lib/wendlefax/tools/Deactivate-Wendlefax.sh"); }},
    {"ZELPH_TRAY_AGENT_EXECUTABLE", "agentExecutable", ac::agent_executable,
     [](const Home&) { return std::string("/usr/bin/wendlefax-agent"); }},
    {"ZELPH_AGENT_STATE_PATH", "agentStatePath", ac::agent_state_path,
     [](const Home& h) { return (h.personal_dir() / "state/identity.json").string(); }},
    {"ZELPH_JOIN_CA_OUTPUT_PATH", "joinCaOutputPath", ac::join_ca_output_path,
     [](const Home& h) { return (h.personal_dir() / "config/hub-ca.pem").string(); }},
    {"ZELPH_AGENT_CONTROL_SOCKET_PATH", "controlSocketPath",
     [] { return ac::control_socket_path().value_or("<failed>"); }, nullptr},
};

// Each row climbs from the weakest source to the strongest and then back down. The file is removed
// at the top of the loop because the previous row leaves its own behind.
TEST_F(AppConfigTest, EnvironmentBeatsFileBeatsDefault) {
  for (const auto& g : getters) {
    SCOPED_TRACE(g.variable);
    // The key is part of the value, as in /from/file/activateTool, so a getter that read a
    // different key could not pass.
    const std::string from_file = std::string("/from/file/") + g.key;
    // The raw string stops just after the quote that opens the key. For activateTool the result is
    // {"schemaVersion":"zelph.app-config/1","activateTool":"/from/file/activateTool"}.
    const std::string file_text = std::string(R"({"schemaVersion":"zelph.app-config/1",")") +
                                  g.key + "\":\"" + from_file + "\"}";

    // Default (the control socket's default needs the id program; tested on its own).
    fs::remove(app_json());
    if (g.fallback) {
      EXPECT_EQ(g.get(), g.fallback(home));
    }

    // The file's key.
    write_config(file_text);
    EXPECT_EQ(g.get(), from_file);

    // The environment, even when empty.
    home.set_env(g.variable, "/from/env");
    EXPECT_EQ(g.get(), "/from/env");
    // A variable set to nothing is still set, so the getter returns an empty string and does not
    // go on to the file.
    home.set_env(g.variable, "");
    EXPECT_EQ(g.get(), "");

    // A value that is not UTF-8 is passed over.
    home.set_env(g.variable, "/from/\xFF");
    EXPECT_EQ(g.get(), from_file);

    // Nothing is cached: the file is read anew on every call.
    home.unset_env(g.variable);
    // This file is valid but lacks the key, so the getter must drop to its default even though it
    // returned the file's value a moment ago.
    write_config(R"({"schemaVersion":"zelph.app-config/1"})");
    if (g.fallback) {
      EXPECT_EQ(g.get(), g.fallback(home));
    }
    write_config(file_text);
    EXPECT_EQ(g.get(), from_file);
    home.unset_env(g.variable);
  }
}

// The id program is replaced by small scripts, so the expected path does not depend on the account
// that runs the tests.
TEST_F(AppConfigTest, ControlSocketDefaultUsesTheUserId) {
  wf::Programs programs;
  // The script prints 1000 only when its first argument is -u and exits with 9 otherwise, so the
  // expected path also proves how the program is called.
  programs.id = home.write_script("id", "[ \"$1\" = -u ] || exit 9\necho 1000\n").string();
  auto path = ac::control_socket_path(programs);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, "/tmp/wendlefax-1000/control.sock");

  // A failing id program yields one fixed message and no path, so no socket name is built from
  // missing output.
  programs.id = home.write_script("id-broken", "exit 1\n").string();
  path = ac::control_socket_path(programs);
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error(), "the daemon control socket path could not be derived");

  // When the environment or the file names the socket, the id program is not asked at all.
  programs.id = home.write_script("id-marking", "touch \"$HOME/asked\"\necho 5\n").string();
  // The marking script would leave a file named asked in the home if it ran. The check at the end
  // covers both calls that follow.
  write_config(R"({"schemaVersion":"zelph.app-config/1","controlSocketPath":"/run/s.sock"})");
  EXPECT_EQ(ac::control_socket_path(programs).value_or(""), "/run/s.sock");
  home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", "");
  // The empty variable beats the file's /run/s.sock. The "<failed>" fallback keeps an empty path
  // distinct from an error.
  EXPECT_EQ(ac::control_socket_path(programs).value_or("<failed>"), "");
  EXPECT_FALSE(fs::exists(home.home() / "asked"));
}

// Both variables go, since either one could still supply a base directory. Paths under the home
// then become empty and reading finds nothing, but the agent executable keeps its fixed default.
// Writing must report an error because it has no place to put the file.
TEST_F(AppConfigTest, WithoutAHome) {
  home.unset_env("XDG_DATA_HOME");
  home.unset_env("HOME");
  EXPECT_EQ(ac::agent_state_path(), "");
  EXPECT_EQ(ac::join_ca_output_path(), "");
  EXPECT_EQ(ac::agent_executable(), "/usr/bin/wendlefax-agent");
  EXPECT_EQ(ac::load_app_config(), std::nullopt);
  auto written = ac::write_app_config([](ac::AppConfig& c) { ac::set_autostart(c, true, true); });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "the home is not set; the personal directories cannot be derived");
}

// The base directory is passed in, so no temporary home is needed. A missing base gives an empty
// string, not a relative path.
TEST(DefaultJoinPath, JoinsAndReplacesInvalidBytes) {
  EXPECT_EQ(ac::default_join_path(std::nullopt, "state/identity.json"), "");
  EXPECT_EQ(ac::default_join_path(fs::path("/p/wendlefax"), "config/hub-ca.pem"),
            "/p/wendlefax/config/hub-ca.pem");
  // The single byte 0xFF is not valid UTF-8 and becomes the three bytes EF BF BD, the encoding of
  // U+FFFD. The separators and the other characters stay as they were.
  EXPECT_EQ(ac::default_join_path(fs::path("/p\xFF/w"), "x"), "/p\xEF\xBF\xBD/w/x");
}

// An empty regular file is enough to switch notifications on. A directory or a link at that name
// does not count, even when the link leads to a regular file, which is stricter than the rule for
// app.json.
TEST_F(AppConfigTest, NotificationMarkerIsAPlainFile) {
  const fs::path marker = config_dir() / "notifications-on";
  EXPECT_FALSE(ac::notifications_on_in(home.personal_dir()));
  write_file(marker, "", 0600);
  EXPECT_TRUE(ac::notifications_on_in(home.personal_dir()));
  fs::remove(marker);
  fs::create_directory(marker);
  EXPECT_FALSE(ac::notifications_on_in(home.personal_dir()));
  fs::remove(marker);
  write_file(home.root() / "target", "", 0600);
  fs::create_symlink(home.root() / "target", marker);
  EXPECT_FALSE(ac::notifications_on_in(home.personal_dir()));
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(AppConfigTest, WritesThePrettyFormInTableOrder) {
  // The callback sets the last keys first, so the expected text shows that the order comes from
  // the writer and not from the order of assignment. Fields left unset are omitted, while a false
  // is written out.
  auto written = ac::write_app_config([](ac::AppConfig& c) {
    c.socialOrigin = "https://social";
    c.kickstartTool = "/k";
    ac::set_autostart(c, true, false);
    ac::set_join(c, "https://hub", "/ca.pem", "pool-1", "node-1");
  });
  ASSERT_TRUE(written.has_value()) << written.error();
  // A successful write returns the path of the final file, not of the staging file beside it.
  EXPECT_EQ(*written, app_json());
  EXPECT_EQ(read_file(app_json()),
            "{\n"
            "  \"schemaVersion\": \"zelph.app-config/1\",\n"
            "  \"hubUrl\": \"https://hub\",\n"
            "  \"caPath\": \"/ca.pem\",\n"
            "  \"poolId\": \"pool-1\",\n"
            "  \"joinedNodeId\": \"node-1\",\n"
            "  \"autostart\": true,\n"
            "  \"lanEnabled\": false,\n"
            "  \"kickstartTool\": \"/k\",\n"
            "  \"socialOrigin\": \"https://social\"\n"
            "}\n");
  EXPECT_EQ(mode_of(app_json()), 0600U);
  EXPECT_FALSE(fs::exists(config_dir() / "app.json.next"));
}

// The unknown key makes the old file unreadable, so the update starts from an empty configuration
// and poolId is lost with the rest. The memberships registry takes the opposite course and refuses
// to write.
TEST_F(AppConfigTest, ADamagedFileIsReplacedByTheWrittenKeysOnly) {
  write_config(R"({"schemaVersion":"zelph.app-config/1","poolId":"p","unknown":1})");
  auto written = ac::write_app_config([](ac::AppConfig& c) { ac::set_autostart(c, false, true); });
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(read_file(app_json()),
            "{\n  \"schemaVersion\": \"zelph.app-config/1\",\n  \"autostart\": false,\n"
            "  \"lanEnabled\": true\n}\n");
}

// Passing nullopt to set_join means leave alone, not clear, so poolId and joinedNodeId survive a
// join that names neither. Keys outside the join, such as kickstartTool, come through the rewrite
// as well.
TEST_F(AppConfigTest, AJoinKeepsWhatItDoesNotSet) {
  write_config(R"({"schemaVersion":"zelph.app-config/1","hubUrl":"https://old","poolId":"p",
    "joinedNodeId":"n","autostart":true,"kickstartTool":"/k"})");
  auto written = ac::write_app_config([](ac::AppConfig& c) {
    ac::set_join(c, "https://new", "/ca.pem", std::nullopt, std::nullopt);
  });
  ASSERT_TRUE(written.has_value()) << written.error();
  const auto config = ac::load_app_config();
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->hubUrl, "https://new");
  EXPECT_EQ(config->caPath, "/ca.pem");
  EXPECT_EQ(config->poolId, "p");
  EXPECT_EQ(config->joinedNodeId, "n");
  EXPECT_EQ(config->autostart, true);
  EXPECT_EQ(config->kickstartTool, "/k");
}

TEST_F(AppConfigTest, CreatesThePersonalDirectoriesFirst) {
  // Also removes the config directory that SetUp made, so the writer has to build the whole tree
  // itself.
  fs::remove_all(home.personal_dir());
  auto written = ac::write_app_config([](ac::AppConfig& c) { ac::set_autostart(c, true, true); });
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(mode_of(home.personal_dir()), 0700U);
  // The state directory is not needed for app.json, but the writer prepares it along with the
  // rest, closed to other users.
  EXPECT_EQ(mode_of(home.personal_dir() / "state"), 0700U);
  EXPECT_TRUE(ac::load_app_config().has_value());
}

TEST_F(AppConfigTest, StagingIsPrivateAndNeverFollowsALink) {
  const fs::path staging = config_dir() / "app.json.next";
  // A leftover staging file, longer than the new text and readable by others. Without truncation
  // the z characters would trail the object and spoil the JSON. The mode needs its own step too,
  // since the mode given to open applies only when a file is created.
  write_file(staging, std::string(4000, 'z'), 0644);
  auto written = ac::write_app_config([](ac::AppConfig& c) { ac::set_autostart(c, true, true); });
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(mode_of(app_json()), 0600U);
  EXPECT_TRUE(ac::load_app_config().has_value());

  const fs::path victim = home.root() / "victim";
  write_file(victim, "precious\n", 0644);
  // The name is free again because the successful write above moved the staging file away.
  // Following this link would overwrite the victim.
  fs::create_symlink(victim, staging);
  const std::string before = read_file(app_json());
  written = ac::write_app_config([](ac::AppConfig& c) { ac::set_autostart(c, false, false); });
  ASSERT_FALSE(written.has_value());
  // Error 40 is ELOOP on Linux, the answer when an open that refuses links meets one. The write
  // stops there, so both the victim and the current app.json must be unchanged.
  EXPECT_EQ(written.error(),
            "could not stage the app config: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(victim), "precious\n");
  EXPECT_EQ(read_file(app_json()), before);
}

// A directory at the final name reads as no configuration, so the update gets past reading and
// staging and fails at the last step. Renaming a file over a directory gives error 21, EISDIR.
TEST_F(AppConfigTest, APlacementFailureKeepsTheOldFile) {
  fs::create_directory(app_json());
  write_file(app_json() / "inside", "", 0600);
  auto written = ac::write_app_config([](ac::AppConfig& c) { ac::set_autostart(c, true, true); });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "could not place the app config: Is a directory (os error 21)");
  EXPECT_TRUE(fs::exists(app_json() / "inside"));
}

TEST_F(AppConfigTest, UpdatesMadeTogetherInThisProcessBothSurvive) {
  // An autostart switch and a join at the same moment: each reads, changes and places the
  // file, and neither may undo the other.
  for (int round = 0; round < 20; ++round) {
    // Each round starts without a file, so both values checked below must come from this round's
    // two threads.
    fs::remove(app_json());
    std::thread a([] {
      (void)ac::write_app_config([](ac::AppConfig& c) { ac::set_autostart(c, true, false); });
    });
    std::thread b([] {
      (void)ac::write_app_config([](ac::AppConfig& c) {
        ac::set_join(c, "https://hub", std::nullopt, "pool", std::nullopt);
      });
    });
    a.join();
    b.join();
    const auto config = ac::load_app_config();
    ASSERT_TRUE(config.has_value());
    // If both threads read the absent file before either placed its own, the later one would erase
    // the other's key and one of these checks would fail. Twenty rounds give that overlap more
    // chances to occur.
    EXPECT_EQ(config->autostart, true);
    EXPECT_EQ(config->poolId, "pool");
  }
}

}  // namespace
