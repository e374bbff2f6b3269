// The crews commands against a fake agent on a real socket: the request lines byte for byte,
// the daemon's answers passed on unchanged, the checks that send nothing, and the key files
// of a connection add: private while the request is out, gone whatever its outcome.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "core/json_text.hpp"
#include "grants/commands.hpp"
#include "grants/crews_connections.hpp"
#include "grants/crews_request.hpp"
#include "support/daemon_kit.hpp"
#include "support/table_command.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::AgentRequest;
using wf::test::DaemonHome;

constexpr const char* crew_uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

Value platform_request() {
  return Value{{"kind", "provider-platform-api"},
               {"provider", "anthropic"},
               {"label", "Work key"},
               {"key", "  sk-ant-api-123  "},
               {"adminKey", "sk-ant-admin-9"},
               {"workspaceLabel", "Crew space"},
               {"window", {{"label", "Acme"}, {"grantMicros", 200000000}, {"cycleAnchorDay", 1}}},
               {"repositories", Value::array()}};
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::size_t files_in(const fs::path& dir) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
  return n;
}

TEST(CrewsRequests, TheLinesGoOutByteForByte) {
  DaemonHome home;
  home.agent.otherwise(AgentAnswer::ok());
  struct Case {
    const char* command;
    Value args;
    std::string line;
  };
  const std::string tag = R"("schemaVersion":"zelph.agent-control/1")";
  const Case cases[] = {
      {"crews_connections_list", Value::object(),
       R"({"crews":{},)" + tag + R"(,"verb":"crews-connections-list"})"},
      {"crews_instances_list", Value::object(),
       R"({"crews":{},)" + tag + R"(,"verb":"crews-instances-list"})"},
      {"crews_connection_test",
       {{"connectionId", crew_uuid}},
       R"({"crews":{"connectionId":")" + std::string(crew_uuid) + R"(","modelId":null},)" + tag +
           R"(,"verb":"crews-connection-test"})"},
      {"crews_connection_revoke",
       {{"connectionId", crew_uuid}},
       R"({"crews":{"connectionId":")" + std::string(crew_uuid) + R"("},)" + tag +
           R"(,"verb":"crews-connection-revoke"})"},
      {"crews_window_anchor",
       {{"windowId", crew_uuid}, {"balanceMicros", 9007199254740991ULL}},
       R"({"crews":{"balanceMicros":9007199254740991,"windowId":")" + std::string(crew_uuid) +
           R"("},)" + tag + R"(,"verb":"crews-window-anchor"})"},
      {"crews_instance_create",
       {{"request",
         {{"connectorType", "pool-model"},
          {"name", " Ada"},
          {"badge", "AD"},
          {"role", "solo"},
          {"adapterId", "anthropic-messages"},
          {"adapterVersion", "2023-06-01"}}}},
       ""},  // the name with a space is refused; see below
      {"crews_instance_create",
       {{"request",
         {{"connectorType", "pool-model"},
          {"name", "Ada"},
          {"badge", "AD"},
          {"role", "solo"},
          {"adapterId", "anthropic-messages"},
          {"adapterVersion", "2023-06-01"}}}},
       R"({"crews":{"adapterId":"anthropic-messages","adapterVersion":"2023-06-01","badge":"AD",)"
       R"("connectionId":null,"connectorType":"pool-model","modelId":null,"name":"Ada",)"
       R"("role":"solo"},)" +
           tag + R"(,"verb":"crews-instance-create"})"},
      {"crews_instance_remove",
       {{"instanceId", crew_uuid}},
       R"({"crews":{"instanceId":")" + std::string(crew_uuid) + R"("},)" + tag +
           R"(,"verb":"crews-instance-remove"})"},
      {"crews_ceiling_card",
       {{"instanceId", crew_uuid}},
       R"({"crews":{"instanceId":")" + std::string(crew_uuid) + R"("},)" + tag +
           R"(,"verb":"crews-ceiling-card"})"},
      {"crews_ceiling_set",
       {{"instanceId", crew_uuid},
        {"families",
         {{"rooms", "allowed"},
          {"pool", "allowed"},
          {"tools", "allowed"},
          {"storage", "allowed"},
          {"spend", "allowed"}}}},
       R"({"crews":{"families":{"pool":"allowed","rooms":"allowed","spend":"allowed",)"
       R"("storage":"allowed","tools":"allowed"},"instanceId":")" +
           std::string(crew_uuid) + R"(","sha256":null},)" + tag +
           R"(,"verb":"crews-ceiling-set"})"},
  };
  for (const auto& c : cases) {
    home.agent.clear_requests();
    auto got = wf::test::run_grants_command(c.command, c.args);
    if (c.line.empty()) {
      EXPECT_FALSE(got) << c.command;
      EXPECT_TRUE(home.agent.requests().empty()) << c.command;
      continue;
    }
    ASSERT_TRUE(got) << c.command << ": " << got.error();
    ASSERT_EQ(home.agent.requests().size(), 1u) << c.command;
    EXPECT_EQ(home.agent.requests()[0].raw, c.line) << c.command;
  }
}

TEST(CrewsRequests, ARefusalIsTheAnswerAndAFailedCheckSendsNothing) {
  DaemonHome home;
  home.agent.on("crews-connection-revoke", AgentAnswer::refused("revoked", "It was revoked."));
  auto refused =
      wf::test::run_grants_command("crews_connection_revoke", {{"connectionId", crew_uuid}});
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ((*refused)["status"], "refused");
  EXPECT_EQ((*refused)["code"], "revoked");

  home.agent.clear_requests();
  struct Case {
    const char* command;
    Value args;
    std::string error;
  };
  const Case cases[] = {
      {"crews_instance_remove",
       {{"instanceId", std::string(35, 'a')}},
       "the identifier is not a uuid"},
      {"crews_connection_test",
       {{"connectionId", crew_uuid}, {"modelId", std::string(121, 'm')}},
       "a model is named by its id"},
      {"crews_window_anchor",
       {{"windowId", crew_uuid}, {"balanceMicros", 9007199254740992ULL}},
       "a balance is a whole number of micro-units"},
      {"crews_ceiling_set",
       {{"instanceId", "x"},
        {"sha256", "SHA256:"},
        {"families",
         {{"rooms", "Allowed"},
          {"pool", "off"},
          {"tools", "off"},
          {"storage", "off"},
          {"spend", "off"}}}},
       "the identifier is not a uuid"},
      {"crews_ceiling_set",
       {{"instanceId", crew_uuid},
        {"sha256", "sha256:" + std::string(64, 'A')},
        {"families",
         {{"rooms", "Allowed"},
          {"pool", "off"},
          {"tools", "off"},
          {"storage", "off"},
          {"spend", "off"}}}},
       "a card's digest is sha256: and 64 lower-case hex digits"},
      {"crews_ceiling_set",
       {{"instanceId", crew_uuid},
        {"families",
         {{"rooms", "Allowed"},
          {"pool", "off"},
          {"tools", "off"},
          {"storage", "off"},
          {"spend", "off"}}}},
       "each family is allowed or off"},
      {"crews_instance_create",
       {{"request",
         {{"connectorType", "harness-sign-in"},
          {"name", ""},
          {"badge", "toolong"},
          {"role", "Solo"},
          {"adapterId", "x"},
          {"adapterVersion", "+"}}}},
       "the agent cannot be added: its connector is not one this build knows"},
      {"crews_instance_create",
       {{"request",
         {{"connectorType", "provider-key"},
          {"name", "Ada"},
          {"badge", "AD"},
          {"connectionId", "g" + std::string(35, 'a')},
          {"role", "solo"},
          {"adapterId", "ab"},
          {"adapterVersion", "1"}}}},
       "the identifier is not a uuid"},
      {"crews_instance_create",
       {{"request",
         {{"connectorType", "provider-key"},
          {"name", "Ada"},
          {"badge", "AD"},
          {"role", "Solo"},
          {"adapterId", "ab"},
          {"adapterVersion", "1"}}}},
       "the agent cannot be added: its role is lead, worker or solo"},
  };
  for (const auto& c : cases) {
    auto got = wf::test::run_grants_command(c.command, c.args);
    ASSERT_FALSE(got) << c.command;
    EXPECT_EQ(got.error(), c.error) << c.command;
  }
  EXPECT_TRUE(home.agent.requests().empty());
}

TEST(CrewsRequests, TheConnectionChecksRunInOrderBeforeAnyKeyIsStaged) {
  DaemonHome home;
  home.agent.otherwise(AgentAnswer::ok());
  struct Case {
    std::function<void(Value&)> change;
    std::string error;
  };
  const Case cases[] = {
      {[](Value& r) { r["repositories"] = Value::array({"o/n"}); },
       "a platform key names its organization and no repository"},
      {[](Value& r) {
         r["kind"] = "code-host";
         r["provider"] = "anthropic";
         r["label"] = "";
       },
       "a connection is an Anthropic platform key or a GitHub code host"},
      {[](Value& r) {
         r["label"] = " Work";
         r["key"] = "a b";
       },
       "a name is 1 to 80 characters with no hidden character, never a key"},
      {[](Value& r) { r["window"] = {{"windowId", "nope"}}; }, "the identifier is not a uuid"},
      {[](Value& r) { r["window"]["cycleAnchorDay"] = 32; },
       "an organization is a name, a monthly grant and a day from 1 to 31"},
      {[](Value& r) { r["window"]["grantMicros"] = 9007199254740992ULL; },
       "an organization is a name, a monthly grant and a day from 1 to 31"},
      {[](Value& r) { r["key"] = "two words"; },
       "a key is one line of printable characters with no space"},
      {[](Value& r) { r["adminKey"] = " sk-ant-api-123 "; },
       "an Admin key is a key of its own, one line with no space"},
      {[](Value& r) {
         r = Value{{"kind", "code-host"},
                   {"provider", "github"},
                   {"label", "Code"},
                   {"key", "ghp_x"},
                   {"adminKey", ""},
                   {"window", nullptr},
                   {"repositories", Value::array({"o/n"})}};
       },
       "a code host names 1 to 32 repositories and nothing else"},
  };
  for (const auto& c : cases) {
    Value request = platform_request();
    c.change(request);
    auto got = wf::test::run_grants_command("crews_connection_add", {{"request", request}});
    ASSERT_FALSE(got) << request.dump();
    EXPECT_EQ(got.error(), c.error);
  }
  // A window holding both shapes' fields, or a foreign field, fails the decoding.
  Value both = platform_request();
  both["window"]["windowId"] = crew_uuid;
  auto mixed = wf::test::run_grants_command("crews_connection_add", {{"request", both}});
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error(),
            "invalid args `request` for command `crews_connection_add`: data did not match any "
            "variant of untagged enum CrewsWindowInput");
  EXPECT_TRUE(home.agent.requests().empty());
  EXPECT_EQ(files_in(home.home.personal_dir() / "config" / "crews-stage"), 0u);
}

TEST(CrewsKeyStage, KeysArePrivateFilesDuringTheRequestAndGoneAfterIt) {
  DaemonHome home;
  std::mutex lock;
  Value seen;
  home.agent.on("crews-connection-add", [&](const AgentRequest& request) {
    const Value crews = (*request.parsed)["crews"];
    const fs::path key = crews["keyFile"].get<std::string>();
    const fs::path admin = crews["adminKeyFile"].get<std::string>();
    std::lock_guard guard(lock);
    seen = Value{{"keyMode", mode_of(key)},
                 {"adminMode", mode_of(admin)},
                 {"dirMode", mode_of(key.parent_path())},
                 {"key", wf::test::read_file(key)},
                 {"admin", wf::test::read_file(admin)},
                 {"line", request.raw}};
    return AgentAnswer::refused("provider_key_custody_unavailable");
  });
  auto got =
      wf::test::run_grants_command("crews_connection_add", {{"request", platform_request()}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["code"], "provider_key_custody_unavailable");

  std::lock_guard guard(lock);
  EXPECT_EQ(seen["keyMode"], 0600);
  EXPECT_EQ(seen["adminMode"], 0600);
  EXPECT_EQ(seen["dirMode"], 0700);
  EXPECT_EQ(seen["key"], "sk-ant-api-123");
  EXPECT_EQ(seen["admin"], "sk-ant-admin-9");
  const std::string line = seen["line"].get<std::string>();
  EXPECT_EQ(line.find("sk-ant-api-123"), std::string::npos) << line;
  EXPECT_EQ(line.find("sk-ant-admin-9"), std::string::npos) << line;
  const fs::path stage = home.home.personal_dir() / "config" / "crews-stage";
  const std::string prefix = R"({"crews":{"adminKeyFile":")" + (stage / "crews-admin-").string();
  EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  EXPECT_NE(line.find(R"(","kind":"provider-platform-api","label":"Work key","provider":"anthropic",)"
                      R"("repositories":[],"window":{"cycleAnchorDay":1,"grantMicros":200000000,)"
                      R"("label":"Acme"},"workspaceLabel":"Crew space"},"schemaVersion":)"
                      R"("zelph.agent-control/1","verb":"crews-connection-add"})"),
            std::string::npos)
      << line;
  EXPECT_EQ(files_in(stage), 0u);
}

TEST(CrewsKeyStage, AStageFolderLeftOpenIsNarrowedTo0700) {
  DaemonHome home;
  home.agent.otherwise(AgentAnswer::ok());
  const fs::path stage = home.home.personal_dir() / "config" / "crews-stage";
  fs::create_directories(stage);
  fs::permissions(stage, fs::perms::all);
  auto got =
      wf::test::run_grants_command("crews_connection_add", {{"request", platform_request()}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(mode_of(stage), 0700);
}

TEST(CrewsKeyStage, ATimeOutAndAnUnreachableDaemonLeaveNoKeyBehind) {
  DaemonHome home;
  const fs::path stage = home.home.personal_dir() / "config" / "crews-stage";
  std::mutex lock;
  std::size_t present = 0;
  home.agent.on_request([&](const AgentRequest& request) {
    if (!request.parsed) return;
    const fs::path key = (*request.parsed)["crews"]["keyFile"].get<std::string>();
    std::lock_guard guard(lock);
    if (mode_of(key) == 0600) ++present;
  });
  home.agent.on("crews-connection-add", AgentAnswer::silence());
  wf::test::RecordingLink link;
  link.cut_waits_to(300ms);
  wf::grants::CrewsAddSeams seams;
  seams.link = &link.link();
  auto request = wf::rec::decode<wf::grants::CrewsConnectionAdd>(platform_request());
  ASSERT_TRUE(request);
  auto timed_out = wf::grants::crews_connection_add(*request, seams);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), wf::test::timed_out_text());
  ASSERT_EQ(link.asks().size(), 1u);
  EXPECT_EQ(link.asks()[0].timeout.seconds, 60u);
  {
    std::lock_guard guard(lock);
    EXPECT_EQ(present, 1u);
  }
  EXPECT_EQ(files_in(stage), 0u);

  home.agent.stop();
  auto unreachable =
      wf::test::run_grants_command("crews_connection_add", {{"request", platform_request()}});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(files_in(stage), 0u);
}

TEST(CrewsKeyStage, AFailedAdminStageRemovesTheKeyAndSendsNothing) {
  DaemonHome home;
  home.agent.otherwise(AgentAnswer::ok());
  const fs::path stage = home.home.personal_dir() / "config" / "crews-stage";
  std::size_t staged_keys = 0;
  wf::grants::CrewsAddSeams seams;
  seams.stage = [&](const fs::path& dir, std::string_view stem,
                    std::string_view key) -> wf::Result<fs::path> {
    if (stem == "crews-admin") {
      // The key's file stands at this moment; the admin key's stage fails.
      staged_keys = files_in(dir);
      return wf::fail("could not stage the key: No space left on device (os error 28)");
    }
    return wf::grants::crews_stage_key(dir, stem, key);
  };
  auto request = wf::rec::decode<wf::grants::CrewsConnectionAdd>(platform_request());
  ASSERT_TRUE(request);
  auto got = wf::grants::crews_connection_add(*request, seams);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "could not stage the key: No space left on device (os error 28)");
  EXPECT_EQ(staged_keys, 1u);
  EXPECT_EQ(files_in(stage), 0u);
  EXPECT_TRUE(home.agent.requests().empty());
}

TEST(CrewsKeyStage, StagingIntoAMissingFolderFailsWithTheSystemsWords) {
  wf::test::TempHome home;
  auto got = wf::grants::crews_stage_key(home.root() / "missing", "crews-key", "k");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().rfind("could not stage the key: No such file or directory", 0), 0u)
      << got.error();
}

}  // namespace
