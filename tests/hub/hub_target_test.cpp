// Resolution of the hub target from its three sources, in order, on files in a temporary
// home.

#include "hub/hub_target.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::hub::hub_target;

// Fixture that gives each test a temporary home plus helpers that each lay down one source:
// hub_home writes a hub directory, pool_record writes the record that points at such a directory,
// and app_config writes the app's own settings. A test picks the sources it wants present and then
// calls hub_target, which takes no arguments and finds them through the environment and the files.
class HubTarget : public ::testing::Test {
 protected:
  wf::test::TempHome home;
  // A value inherited from the shell that runs the tests would win over the files a test writes,
  // so the variable is cleared before any test body runs.
  HubTarget() { home.unset_env("ZELPH_HUB_HOME"); }

  // Replaces what stood at the path, which lets a test rewrite a source halfway through. The
  // temporary stream closes at the end of its statement, so the bytes are in the file before
  // hub_target is called.
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The extra members are pasted in just before the closing brace, so a non-empty string must
  // begin with a comma, as in ,"poolId":null. Nothing is escaped.
  fs::path hub_home(const std::string& name, const std::string& url,
                    const std::string& more = "") const {
    fs::path dir = home.root() / name;
    write(dir / "config.json", "{\"schemaVersion\":\"zelph.hub-config/1\",\"controlPlaneUrl\":\"" +
                                   url + "\"" + more + "}");
    return dir;
  }
  // The record carries a URL and a pool id of its own that differ from those in the hub
  // directory's config.json. If either turned up in a target, it would show that the record had
  // been read for more than the directory it names.
  void pool_record(const fs::path& hub_home_dir) const {
    write(home.personal_dir() / "hub" / "pool.json",
          "{\"schemaVersion\":\"zelph.personal-pool/1\",\"hubHome\":\"" + hub_home_dir.string() +
              "\",\"controlPlaneUrl\":\"https://ignored.example\",\"poolId\":\"record-pool\"}");
  }
  // As with hub_home, members must start with a comma.
  void app_config(const std::string& members) const {
    write(home.personal_dir() / "config" / "app.json",
          "{\"schemaVersion\":\"zelph.app-config/1\"" + members + "}");
  }
};

// Two complete sources with different URLs are present, so the URL in the answer tells which one
// was used.
TEST_F(HubTarget, VariableWinsAndKeepsTheUrlAsWritten) {
  auto from_variable =
      hub_home("env-home", "https://hub.example:9443", ",\"poolId\":\"p\",\"workloadId\":\"w\"");
  pool_record(hub_home("record-home", "https://other.example"));
  home.set_env("ZELPH_HUB_HOME", from_variable.string());
  auto target = hub_target();
  ASSERT_TRUE(target.has_value()) << target.error();
  EXPECT_EQ(target->request_base, "https://hub.example:9443");
  EXPECT_EQ(target->hub_url, "https://hub.example:9443");
  // The config names no CA file; the path follows from the hub directory alone.
  EXPECT_EQ(target->ca_path, from_variable / "pki" / "ca.pem");
  EXPECT_EQ(target->pool_id, "p");
  EXPECT_EQ(target->workload_id, "w");
  EXPECT_EQ(wf::hub::hub_home(), from_variable);
}

TEST_F(HubTarget, PoolRecordHomeIsReachedOnTheLoopbackName) {
  auto dir = hub_home("record-home", "https://192.0.2.10:8443", ",\"poolId\":null");
  pool_record(dir);
  app_config(",\"hubUrl\":\"https://joined.example\",\"caPath\":\"/ca.pem\"");
  auto target = hub_target();
  ASSERT_TRUE(target.has_value()) << target.error();
  EXPECT_EQ(target->request_base, "https://localhost:8443/");
  EXPECT_EQ(target->hub_url, "https://192.0.2.10:8443");
  // A null poolId reads as absent, and the record's "record-pool" does not step in for it.
  EXPECT_FALSE(target->pool_id.has_value());
  EXPECT_FALSE(target->workload_id.has_value());
  EXPECT_EQ(wf::hub::hub_home(), dir);
}

// The rewrite needs an https URL with another host. A URL already on localhost, a plain http one
// and text that is no URL come back byte for byte, without even the added closing slash. Each pass
// overwrites the same config.json.
TEST_F(HubTarget, LoopbackRuleLeavesOtherUrlsAsWritten) {
  for (std::string url : {"https://localhost:8443", "http://192.0.2.10:8443", "no url at all"}) {
    pool_record(hub_home("record-home", url));
    auto target = hub_target();
    ASSERT_TRUE(target.has_value()) << target.error();
    EXPECT_EQ(target->request_base, url);
  }
}

// Once a source names a hub directory, a failure inside it ends the search. The app config here is
// complete and would have answered if the search had gone on.
TEST_F(HubTarget, BrokenHomeIsFinalWhicheverSourceNamedIt) {
  app_config(",\"hubUrl\":\"https://joined.example\",\"caPath\":\"/ca.pem\"");
  fs::path empty = home.root() / "empty-home";
  fs::create_directories(empty);

  home.set_env("ZELPH_HUB_HOME", empty.string());
  EXPECT_EQ(hub_target().error(), (empty / "config.json").string() +
                                      " is unreadable: No such file or directory (os error 2)");
  // Without this the variable would still be first in line, and the next check would not reach the
  // pool record.
  home.unset_env("ZELPH_HUB_HOME");

  pool_record(empty);
  EXPECT_EQ(hub_target().error(), (empty / "config.json").string() +
                                      " is unreadable: No such file or directory (os error 2)");

  // Now the name exists but is a directory, which gets a different message from a missing file.
  // The pool record still points here.
  fs::create_directories(empty / "config.json");
  EXPECT_EQ(hub_target().error(),
            (empty / "config.json").string() + " is not a bounded regular file");
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct ConfigCase {
  const char* name;
  std::string text;
  std::string error;
};

class HubConfig : public HubTarget, public ::testing::WithParamInterface<ConfigCase> {};

// Uses write directly because hub_home can only produce a config with the right tag and a text
// URL.
TEST_P(HubConfig, IsRefused) {
  fs::path dir = home.root() / "h";
  write(dir / "config.json", GetParam().text);
  home.set_env("ZELPH_HUB_HOME", dir.string());
  EXPECT_EQ(hub_target().error(), GetParam().error);
}

const std::string not_config = "the hub home's config.json is not a hub config";

// A key given twice is refused instead of one value winning, and so are bytes after the closing
// brace. Only the tag ending in /2 gets the version message. The URL "a" is not what is refused:
// the size test below accepts it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HubConfig,
    ::testing::Values(
        ConfigCase{"no_url", "{\"schemaVersion\":\"zelph.hub-config/1\"}", not_config},
        ConfigCase{"null_url",
                   "{\"schemaVersion\":\"zelph.hub-config/1\",\"controlPlaneUrl\":null}",
                   not_config},
        ConfigCase{"no_tag", "{\"controlPlaneUrl\":\"https://h\"}", not_config},
        ConfigCase{"twice",
                   "{\"schemaVersion\":\"zelph.hub-config/1\",\"controlPlaneUrl\":\"a\","
                   "\"controlPlaneUrl\":\"b\"}",
                   not_config},
        ConfigCase{"pool_not_text",
                   "{\"schemaVersion\":\"zelph.hub-config/1\",\"controlPlaneUrl\":\"a\","
                   "\"poolId\":1}",
                   not_config},
        ConfigCase{"trailing",
                   "{\"schemaVersion\":\"zelph.hub-config/1\",\"controlPlaneUrl\":\"a\"}x",
                   not_config},
        ConfigCase{"other_version",
                   "{\"schemaVersion\":\"zelph.hub-config/2\",\"controlPlaneUrl\":\"a\"}",
                   "the hub home's config.json has an unsupported version"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(HubTarget, OversizeConfigIsNotABoundedFile) {
  fs::path dir = home.root() / "h";
  std::string text = "{\"schemaVersion\":\"zelph.hub-config/1\",\"controlPlaneUrl\":\"a\"}";
  // Spaces after the object are legal JSON, so the padding changes the size and nothing else.
  // 16384 bytes is the largest size accepted; one more byte is refused below.
  write(dir / "config.json", text + std::string(16384 - text.size(), ' '));
  home.set_env("ZELPH_HUB_HOME", dir.string());
  EXPECT_TRUE(hub_target().has_value());
  write(dir / "config.json", text + std::string(16385 - text.size(), ' '));
  EXPECT_EQ(hub_target().error(),
            (dir / "config.json").string() + " is not a bounded regular file");
}

// Builds the app config up step by step. A URL without a CA path gives the same message as having
// no source at all.
TEST_F(HubTarget, AppConfigNeedsBothUrlAndCa) {
  const std::string none =
      "no pool hub is configured for this app yet: join a pool, create one (Network → Create a "
      "pool), or set ZELPH_HUB_HOME on the hub machine";
  EXPECT_EQ(hub_target().error(), none);
  app_config(",\"hubUrl\":\"https://joined.example\"");
  EXPECT_EQ(hub_target().error(), none);
  app_config(",\"hubUrl\":\"https://joined.example\",\"caPath\":\"/etc/ca.pem\"");
  auto target = hub_target();
  ASSERT_TRUE(target.has_value()) << target.error();
  // No loopback rewrite and no added slash for this source.
  EXPECT_EQ(target->request_base, "https://joined.example");
  EXPECT_EQ(target->hub_url, "https://joined.example");
  EXPECT_EQ(target->ca_path, "/etc/ca.pem");
  EXPECT_FALSE(target->pool_id.has_value());
  app_config(",\"hubUrl\":\"https://joined.example\",\"caPath\":\"/etc/ca.pem\",\"poolId\":\"p9\"");
  EXPECT_EQ(hub_target()->pool_id, "p9");
  // The app config yields a target but no hub directory, so hub_home stays empty.
  EXPECT_FALSE(wf::hub::hub_home().has_value());
}

// Slashes at the end of the base and at the start of the path are dropped before one is put
// between them: "//" plus "/v1" still gives a single slash. Slashes inside the base's own path or
// the query are kept.
TEST(HubRequestUrl, BaseAndPathMeetAtExactlyOneSlash) {
  const struct {
    const char* base;
    const char* path;
    const char* url;
  } cases[] = {
      {"https://joined.example", "v1/operator/nodes", "https://joined.example/v1/operator/nodes"},
      {"https://joined.example/", "v1/operator/nodes", "https://joined.example/v1/operator/nodes"},
      {"https://joined.example//", "/v1/operator/nodes", "https://joined.example/v1/operator/nodes"},
      {"https://localhost:8443/hub", "health/ready", "https://localhost:8443/hub/health/ready"},
      {"https://localhost:8443/hub/", "v1/x?a=b/c", "https://localhost:8443/hub/v1/x?a=b/c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wf::hub::request_url(c.base, c.path), c.url) << c.base << " + " << c.path;
  }
}

// A record that cannot be used itself is passed over, unlike a good record whose directory is
// broken, which ends the search.
TEST_F(HubTarget, DamagedPoolRecordFallsThroughToTheAppConfig) {
  write(home.personal_dir() / "hub" / "pool.json", "{\"schemaVersion\":\"zelph.personal-pool/9\"}");
  app_config(",\"hubUrl\":\"https://joined.example\",\"caPath\":\"/etc/ca.pem\"");
  EXPECT_EQ(hub_target()->hub_url, "https://joined.example");
}

TEST_F(HubTarget, VariableThatIsNotUnicodeCountsAsUnset) {
  pool_record(hub_home("record-home", "https://192.0.2.10:8443"));
  // The byte 0xff cannot occur in UTF-8. The localhost URL below proves that the pool record
  // answered, since the rewrite belongs to that source.
  home.set_env("ZELPH_HUB_HOME", "/bad\xff");
  EXPECT_EQ(hub_target()->request_base, "https://localhost:8443/");
  // Any other value is taken unchecked.
  home.set_env("ZELPH_HUB_HOME", "relative/not-there");
  EXPECT_EQ(wf::hub::hub_home(), fs::path("relative/not-there"));
}

}  // namespace
