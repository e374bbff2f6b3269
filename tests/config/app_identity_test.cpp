// The identity snapshot command on files in a temporary home.

#include <gtest/gtest.h>

#include "config/commands.hpp"
#include "config/identity_snapshot.hpp"
#include "config/policy_resolution.hpp"
#include "config/setup_target.hpp"
#include "core/page_call.hpp"
#include "support/reply_sinks.hpp"
#include "target_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;

// Finds the app_identity command in the configuration table, calls its handler directly and hands
// back the captured JSON answer. The tests arrange identity, keyring, certificate, configuration
// and launch files in a temporary home, and then compare the whole snapshot or the fields those
// files should change. The handler reads that state again on each call, so a test can alter files
// or variables between two answers. A missing table entry or a missing reply is recorded as a test
// failure and returned as an error.
wf::Result<Value> app_identity() {
  for (const auto& entry : wf::config::config_commands()) {
    if (entry.name != "app_identity") continue;
    // The reply is read as soon as the handler returns, which is sound only for a command that
    // answers before returning.
    EXPECT_EQ(entry.kind, wf::CommandKind::sync);
    auto sink = std::make_shared<wf::test::CapturedAnswer>();
    // The local shared pointer keeps the captured answer alive after the temporary PageCall and
    // its Reply are gone.
    entry.handler(wf::PageCall{"app_identity", Value::object(), "", "main", wf::Reply(sink)});
    EXPECT_TRUE(sink->got.has_value()) << "app_identity returned without answering";
    return sink->got.value_or(wf::fail("no answer"));
  }
  ADD_FAILURE() << "app_identity is not in the configuration table";
  return wf::fail("no command");
}

class AppIdentity : public ::testing::Test {
 protected:
  wf::test::TargetHome t;
  // Built from t, so it must stay declared after it: members are initialised in the order of their
  // declaration.
  fs::path keyring = t.personal() / "state" / "pool-keyring.json";

  Value answer() {
    auto a = app_identity();
    EXPECT_TRUE(a.has_value()) << a.error();
    return a.value_or(Value());
  }
};

TEST_F(AppIdentity, FreshUserHasNothing) {
  // Comparing the whole object means that a key added, dropped or renamed in the snapshot fails
  // here. Both paths are reported although neither file exists; absence shows in the flags and
  // nulls beside them.
  EXPECT_EQ(answer(), (Value{{"activateTool", "/usr/lib/wendlefax/tools/Activate-Wendlefax.sh"},
                             {"caPath", (t.personal() / "config" / "hub-ca.pem").string()},
                             {"caPresent", false},
                             {"config", nullptr},
                             {"daemonLaunchAgentInstalled", false},
                             {"identityPointerPresent", false},
                             {"identityPointerVersion", nullptr},
                             {"platform", "Linux machine"},
                             {"policyTarget", nullptr},
                             {"setupTarget", nullptr},
                             {"signIn", "device-credential-in-a-file-under-the-personal-root"},
                             {"statePath", t.state_path().string()},
                             {"trayLaunchAgentInstalled", false},
                             {"trust",
                              {{"basis", std::string(wf::config::trust_basis)},
                               {"keyringPresent", false},
                               {"readCapable", false},
                               {"tier", "not-joined"}}}}));
  // Pins the length of the text, so an accidental edit is noticed although the comparison above
  // uses the same constant on both sides.
  EXPECT_EQ(wf::config::trust_basis.size(), 215u);
  EXPECT_TRUE(wf::config::trust_basis.starts_with("computed-from-what-exists: "));
}

// The two targets are compared with what the library computes in this process, so these checks
// prove that the snapshot carries them unchanged. The literal node id ties the result to the input
// of the test.
TEST_F(AppIdentity, JoinedMachineCarriesBothTargets) {
  t.joined("node-1");
  Value a = answer();
  EXPECT_EQ(a["setupTarget"], wf::setup_target::serialize_setup_target(
                                  wf::setup_target::home_setup_target().value()));
  EXPECT_EQ(a["policyTarget"], wf::policy_target::serialize_policy_target(
                                   wf::policy_target::home_policy_target().value()));
  EXPECT_EQ(a["setupTarget"]["nodeId"], "node-1");
  // The snapshot passes on five configuration keys and leaves out the schema tag. Keys the file
  // does not set appear as null.
  EXPECT_EQ(a["config"], (Value{{"autostart", nullptr},
                                {"hubUrl", "https://hub.test:7443"},
                                {"joinedNodeId", "node-1"},
                                {"lanEnabled", nullptr},
                                {"poolId", "pool-7"}}));
  EXPECT_EQ(a["identityPointerPresent"], true);
  EXPECT_EQ(a["trust"]["tier"], "contribute-capable");
}

struct PointerCase {
  const char* name;
  // nullopt means that the file is never created, while an empty string creates an empty file. The
  // keyring cases depend on that difference.
  std::optional<std::string> identity;
  std::optional<std::string> keyring;
  bool present;
  Value version;
  bool keyring_present;
  std::string tier;
};

class Pointers : public AppIdentity, public ::testing::WithParamInterface<PointerCase> {};

// The keyring alone decides readCapable, but the tier also needs the identity pointer. A keyring
// without a pointer therefore gives readCapable true and still the tier not-joined.
TEST_P(Pointers, GiveTheTier) {
  if (GetParam().identity) t.identity(*GetParam().identity);
  if (GetParam().keyring) t.write(keyring, *GetParam().keyring);
  Value a = answer();
  EXPECT_EQ(a["identityPointerPresent"], GetParam().present);
  EXPECT_EQ(a["identityPointerVersion"], GetParam().version);
  EXPECT_EQ(a["trust"]["keyringPresent"], GetParam().keyring_present);
  EXPECT_EQ(a["trust"]["readCapable"], GetParam().keyring_present);
  EXPECT_EQ(a["trust"]["tier"], GetParam().tier);
}

// The pointer may be any JSON value of at most 1024 bytes: "{}" with 1022 spaces fits, and one
// more space makes it count as absent. A schemaVersion that is not text still leaves the pointer
// present, with a null version. The keyring needs some content but not valid JSON, so "k" counts
// and an empty file does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pointers,
    ::testing::Values(
        PointerCase{"string_pointer", "\"device\"", std::nullopt, true, nullptr, false,
                    "contribute-capable"},
        PointerCase{"version_not_text", "{\"schemaVersion\":7}", std::nullopt, true, nullptr, false,
                    "contribute-capable"},
        PointerCase{"version_text", "{\"schemaVersion\":\"zelph.identity/3\"}", std::nullopt, true,
                    "zelph.identity/3", false, "contribute-capable"},
        PointerCase{"exactly_1024_bytes", "{}" + std::string(1022, ' '), std::nullopt, true,
                    nullptr, false, "contribute-capable"},
        PointerCase{"1025_bytes", "{}" + std::string(1023, ' '), std::nullopt, false, nullptr,
                    false, "not-joined"},
        PointerCase{"not_json", "{", std::nullopt, false, nullptr, false, "not-joined"},
        PointerCase{"empty_keyring", "{}", "", true, nullptr, false, "contribute-capable"},
        PointerCase{"keyring_without_pointer", std::nullopt, "{}", false, nullptr, true,
                    "not-joined"},
        PointerCase{"both", "{}", "k", true, nullptr, true, "read-capable · contribute-capable"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The check looks at size and not at content, so a lone header line is enough for the certificate
// to count as present.
TEST_F(AppIdentity, CaMustBeANonEmptyFile) {
  fs::path ca = t.personal() / "config" / "hub-ca.pem";
  t.write(ca, "");
  EXPECT_EQ(answer()["caPresent"], false);
  t.write(ca, "-----BEGIN CERTIFICATE-----");
  EXPECT_EQ(answer()["caPresent"], true);
}

TEST_F(AppIdentity, LaunchFilesAreLookedForUnderHome) {
  fs::path unit = t.home.home() / ".config/systemd/user/wendlefax-agent.service";
  fs::path desktop = t.home.home() / ".config/autostart/wendlefax-app.desktop";
  t.write(unit, "[Unit]");
  t.write(t.home.root() / "real.desktop", "[Desktop Entry]");
  fs::create_directories(desktop.parent_path());
  // The desktop entry is a link to a file elsewhere and still counts as installed.
  fs::create_symlink(t.home.root() / "real.desktop", desktop);
  EXPECT_EQ(answer()["daemonLaunchAgentInstalled"], true);
  EXPECT_EQ(answer()["trayLaunchAgentInstalled"], true);

  // Both files stay on disk. The flags turn false because without HOME there is no directory to
  // look in.
  t.home.unset_env("HOME");
  Value a = answer();
  EXPECT_EQ(a["daemonLaunchAgentInstalled"], false);
  EXPECT_EQ(a["trayLaunchAgentInstalled"], false);
}

// A readable configuration with no keys gives an object of nulls, whereas a missing file gives
// null for config itself. A caller can tell the two apart.
TEST_F(AppIdentity, ConfigurationWithOnlyItsTagShowsFiveNulls) {
  t.app_config("");
  EXPECT_EQ(answer()["config"], (Value{{"autostart", nullptr},
                                       {"hubUrl", nullptr},
                                       {"joinedNodeId", nullptr},
                                       {"lanEnabled", nullptr},
                                       {"poolId", nullptr}}));
}

TEST_F(AppIdentity, PathsFollowTheirVariables) {
  t.home.set_env("ZELPH_AGENT_STATE_PATH", (t.home.root() / "elsewhere" / "id.json").string());
  t.home.set_env("ZELPH_JOIN_CA_OUTPUT_PATH", "");
  t.write(t.home.root() / "elsewhere" / "id.json", "{}");
  // The keyring is looked for beside the state file, so moving the state path moves it too. That
  // is why the tier below includes read-capable although the default state directory holds no
  // keyring.
  t.write(t.home.root() / "elsewhere" / "pool-keyring.json", "k");
  Value a = answer();
  EXPECT_EQ(a["statePath"], (t.home.root() / "elsewhere" / "id.json").string());
  // An empty variable is taken as the path itself and does not bring back the default, so no
  // certificate can be found.
  EXPECT_EQ(a["caPath"], "");
  EXPECT_EQ(a["caPresent"], false);
  EXPECT_EQ(a["trust"]["tier"], "read-capable · contribute-capable");
}

}  // namespace
