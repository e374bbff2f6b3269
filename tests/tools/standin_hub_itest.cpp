// The stand-in pool serving its hub, as scripts/try runs it: the program given a scratch
// directory for the hub home and the personal directory, and the application's own hub
// commands (through wendlefax-invoke) finding that hub, trusting its CA and reading the
// operator credential it wrote, whether the hub home is named by ZELPH_HUB_HOME or only by the
// personal pool record. The hub refuses operator requests without its credential, answers
// routes it does not serve with a JSON 404, writes nothing outside the directories it was
// given, and never writes over a hub home or a pool record that is already there.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/encoding.hpp"
#include "core/json_text.hpp"
#include "hub/hub_client.hpp"
#include "hub/hub_requests.hpp"
#include "hub/hub_target.hpp"
#include "hub/operator_credential.hpp"
#include "support/hub_home.hpp"
#include "support/invoke_tool.hpp"
#include "support/program_run.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::HubHomeVia;

// One page command through the application's gate and dispatcher; its answer, or the error
// text as {"error": text}.
Value invoke(const std::string& command, const Value& args = Value::object()) {
  auto run = wf::test::run_invoke({command, wf::json::compact(args)});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines.size(), 1u) << run.err;
  if (run.lines.empty()) return nullptr;
  auto parsed = wf::json::parse(run.lines.front());
  EXPECT_TRUE(parsed) << run.lines.front();
  return parsed ? *parsed : Value(nullptr);
}

// Every entry below a directory but those under `except`, with what a write would change:
// its type, size and modification time.
std::map<std::string, std::string> entries_under(const fs::path& dir, const fs::path& except) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == except) {
      it.disable_recursion_pending();
      continue;
    }
    const auto status = it->symlink_status();
    std::string seen = std::to_string(static_cast<int>(status.type()));
    if (fs::is_regular_file(status)) seen += " " + std::to_string(it->file_size());
    seen += " " + std::to_string(it->last_write_time().time_since_epoch().count());
    out[fs::relative(it->path(), dir).string()] = seen;
  }
  return out;
}

// The regular files below a directory, as paths relative to it, sorted.
std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_directory()) out.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A temporary HOME with a scratch directory laid out as scripts/try lays out its own: the
// personal directory (XDG_DATA_HOME), the control socket and the hub home all inside it.
class StandinHubBase {
 protected:
  StandinHubBase() {
    fs::create_directories(scratch / "tmp");
    home.set_env("XDG_DATA_HOME", (scratch / "data").string());
    // The test's own runs of wendlefax-invoke keep their error output in TMPDIR while they
    // run; inside the scratch directory it stays out of what is compared outside it, and a
    // file the stand-in left there would still show in the scratch directory's list.
    home.set_env("TMPDIR", (scratch / "tmp").string());
    home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", socket.string());
    // Requests go straight to the hub on the loopback address, as scripts/try's would.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      home.unset_env(name);
    }
    home.unset_env("ZELPH_HUB_HOME");
  }

  std::vector<std::string> pool_args() const {
    return {"--socket",       socket.string(), "--seed",    "--hub-home",
            hub_dir.string(), "--log",         log.string()};
  }

  wf::test::TempHome home;
  // Canonical, as mktemp's directory is made canonical by scripts/try: the application reads
  // the operator credential only through a path without symbolic links.
  fs::path scratch = fs::canonical(home.root()) / "scratch";
  fs::path socket = scratch / "pool" / "control.sock";
  fs::path hub_dir = scratch / "hub";
  fs::path log = scratch / "pool" / "requests.log";
  fs::path pool_record = scratch / "data" / "wendlefax" / "hub" / "pool.json";
};

class StandinHubTest : public StandinHubBase, public ::testing::TestWithParam<HubHomeVia> {
 protected:
  void SetUp() override {
    if (GetParam() == HubHomeVia::variable) home.set_env("ZELPH_HUB_HOME", hub_dir.string());
    before = entries_under(home.root(), scratch);
    pool.emplace(wf::test::build_dir() / "wendlefax-standin-pool", pool_args());
    ASSERT_TRUE(pool->wait_for_output("ready")) << pool->error_output();
    status = invoke("control_status")["ok"];
    ASSERT_TRUE(status.is_object()) << status.dump();
    hub_url = status["policyIdentity"]["hubUrl"].get<std::string>();
  }

  std::map<std::string, std::string> before;
  std::optional<wf::test::ProgramRun> pool;
  // The daemon's status as the application reads it, and the hub URL it names.
  Value status;
  std::string hub_url;
};

INSTANTIATE_TEST_SUITE_P(HubHome, StandinHubTest,
                         ::testing::Values(HubHomeVia::variable, HubHomeVia::pool_record),
                         [](const ::testing::TestParamInfo<HubHomeVia>& run) {
                           return run.param == HubHomeVia::variable ? "NamedByZelphHubHome"
                                                                    : "FoundByThePoolRecord";
                         });

TEST_P(StandinHubTest, TheHubIsReadyAndIsTheOneTheDaemonNames) {
  const std::string_view prefix = "https://127.0.0.1:";
  ASSERT_TRUE(hub_url.starts_with(prefix) && hub_url.ends_with("/")) << hub_url;
  std::string port = hub_url.substr(prefix.size());
  port.pop_back();
  EXPECT_EQ(status["hub"]["url"], hub_url);
  EXPECT_EQ(status["setupTarget"]["hubUrl"], hub_url);
  EXPECT_EQ(status["setupTarget"]["caPath"], (hub_dir / "pki" / "ca.pem").string());

  Value health = invoke("hub_health");
  ASSERT_TRUE(health.contains("ok")) << health.dump();
  const Value& answer = health["ok"];
  EXPECT_EQ(answer["httpStatus"], 200);
  EXPECT_EQ(answer["body"]["status"], "ready");
  EXPECT_EQ(answer["hubUrl"], hub_url);
  EXPECT_EQ(answer["poolId"], status["identity"]["poolId"]);
  EXPECT_EQ(answer["body"]["poolId"], status["identity"]["poolId"]);
  EXPECT_EQ(answer["caSha256"],
            wf::sha256_digest(wf::test::read_file(hub_dir / "pki" / "ca.pem")));
  // A pool created on this machine is asked on the loopback name; a hub home named by the
  // variable is asked at the URL it gives.
  EXPECT_EQ(answer["askedUrl"],
            GetParam() == HubHomeVia::variable ? hub_url : "https://localhost:" + port + "/");

  Value record = invoke("hub_pool_record");
  ASSERT_TRUE(record.contains("ok")) << record.dump();
  EXPECT_EQ(record["ok"]["isHub"], true);
  EXPECT_EQ(record["ok"]["hubHome"], hub_dir.string());
  EXPECT_EQ(record["ok"]["controlPlaneUrl"], hub_url);
  EXPECT_EQ(record["ok"]["hubPort"], std::stoi(port));
  EXPECT_EQ(record["ok"]["poolId"], status["identity"]["poolId"]);
}

TEST_P(StandinHubTest, TheBandwidthProbeCountsWhatWasAsked) {
  struct Case {
    std::uint64_t asked;
    std::uint64_t received;
  };
  for (const Case& c : {Case{65536, 65536}, Case{0, 1}, Case{300000, 300000}}) {
    Value probe = invoke("hub_bandwidth_probe", {{"bytes", c.asked}});
    ASSERT_TRUE(probe.contains("ok")) << probe.dump();
    EXPECT_EQ(probe["ok"]["httpStatus"], 200) << c.asked;
    EXPECT_EQ(probe["ok"]["bytes"], c.received) << c.asked;
    EXPECT_EQ(probe["ok"]["hubUrl"], hub_url);
    EXPECT_EQ(probe["ok"]["transport"], "hub-https");
  }
  const std::string lines = wf::test::read_file(log);
  EXPECT_NE(lines.find(R"({"httpStatus":200,"hub":"GET /v1/operator/bandwidth-probe"})"),
            std::string::npos)
      << lines;
}

TEST_P(StandinHubTest, OperatorRoutesWantTheCredential) {
  auto target = wf::hub::hub_target();
  ASSERT_TRUE(target) << target.error();
  auto credential = wf::hub::operator_credential(hub_dir);
  ASSERT_TRUE(credential) << credential.error();
  const std::string right(credential->view());

  struct Case {
    const char* what;
    std::optional<std::string> bearer;
  };
  const Case cases[] = {
      {"no credential", std::nullopt},
      {"another credential", "opc_" + std::string(64, '0')},
      {"the credential cut short", right.substr(0, right.size() - 1)},
      {"the credential with more after it", right + "0"},
  };
  for (const Case& c : cases) {
    auto client = wf::hub::hub_client(target->ca_path);
    ASSERT_TRUE(client) << client.error();
    std::optional<wf::hub::SecretText> bearer;
    if (c.bearer) bearer.emplace(*c.bearer);
    wf::hub::HubRequest request;
    request.url = target->request_base + "v1/operator/bandwidth-probe?bytes=16";
    request.bearer = bearer ? &*bearer : nullptr;
    auto reply = client->fetch(request, wf::hub::small_answer_limit);
    ASSERT_TRUE(reply) << c.what << ": " << reply.error().error.description;
    EXPECT_EQ(reply->status, 401) << c.what;
    auto body = wf::json::parse(reply->body);
    ASSERT_TRUE(body) << c.what << ": " << reply->body;
    EXPECT_EQ((*body)["code"], "unauthorized") << c.what;
  }

  // With the credential, a route the stand-in does not serve is a JSON 404 that says so.
  auto nodes = wf::hub::authenticated_get("v1/operator/nodes", wf::hub::large_answer_limit);
  ASSERT_TRUE(nodes) << nodes.error();
  EXPECT_EQ(nodes->status, 404);
  EXPECT_EQ(nodes->body["code"], "not_served_by_standin");
  EXPECT_NE(nodes->body["message"].get<std::string>().find("GET /v1/operator/nodes"),
            std::string::npos);
  EXPECT_EQ(wf::test::read_file(log).find(right), std::string::npos);
}

TEST_P(StandinHubTest, AnInvitedGuestWaitsForTheTapAndIsAdmittedAndRevoked) {
  Value minted = invoke("guest_invitation_new",
                        {{"expiresInSeconds", 900}, {"tiers", {{"wasmBatch", true}}}, {"label", "Mira"}});
  ASSERT_TRUE(minted.contains("ok")) << minted;
  EXPECT_TRUE(minted["ok"]["joinCode"].is_string());
  EXPECT_EQ(minted["ok"]["guestProfile"]["label"], "Mira");

  auto guests = [] { return invoke("guests_list")["ok"]["body"]["guests"]; };
  Value listed = guests();
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["pending"], true);
  const std::string node = listed[0]["nodeId"].get<std::string>();

  Value admitted = invoke("guest_admit", {{"nodeId", node}});
  EXPECT_EQ(admitted["ok"]["httpStatus"], 202) << admitted;
  EXPECT_EQ(guests()[0]["trustState"], "admitted");
  EXPECT_EQ(invoke("guest_revoke", {{"nodeId", node}})["ok"]["httpStatus"], 202);
  EXPECT_EQ(guests()[0]["trustState"], "revoked");
  EXPECT_EQ(invoke("guest_admit", {{"nodeId", std::string(36, '-')}})["ok"]["httpStatus"], 404);

  Value posted = invoke("guest_serving_post",
                        {{"servingSet", "consenting-guests"}, {"requestCeilingPercent", 40}});
  EXPECT_EQ(posted["ok"]["httpStatus"], 202) << posted;
  Value read = invoke("guest_serving_read");
  EXPECT_EQ(read["ok"]["body"],
            (Value{{"requestCeilingPercent", 40}, {"servingSet", "consenting-guests"}}));
}

TEST_P(StandinHubTest, EverythingItWritesStaysInTheScratchDirectory) {
  ASSERT_TRUE(invoke("hub_health").contains("ok"));
  ASSERT_TRUE(invoke("hub_bandwidth_probe", {{"bytes", 1024}}).contains("ok"));
  EXPECT_EQ(wf::test::mode_of(hub_dir / "secrets"), 0700u);
  EXPECT_EQ(wf::test::mode_of(hub_dir / "secrets" / "operator-credential.json"), 0600u);
  EXPECT_EQ(pool->terminate(), 0);

  EXPECT_EQ(entries_under(home.root(), scratch), before);
  EXPECT_EQ(files_under(scratch), (std::vector<std::string>{
                                      "data/wendlefax/config/app.json",
                                      "data/wendlefax/hub/pool.json",
                                      "hub/config.json",
                                      "hub/pki/ca.pem",
                                      "hub/secrets/operator-credential.json",
                                      "pool/identity.json",
                                      "pool/requests.log",
                                  }));
  // The hub ended with the program.
  Value after = invoke("hub_health");
  ASSERT_TRUE(after.contains("error")) << after.dump();
  EXPECT_TRUE(after["error"].get<std::string>().starts_with("the hub at ")) << after.dump();
}

class StandinHubRefusalTest : public StandinHubBase, public ::testing::Test {};

TEST_F(StandinHubRefusalTest, NothingIsWrittenOverAndAWrongHomeIsRefused) {
  const std::string person_record = R"({"schemaVersion":"zelph.personal-pool/1","hubHome":"/x"})";
  const fs::path linked = scratch / "linked";
  fs::create_directories(scratch / "real");
  fs::create_symlink(scratch / "real", linked);

  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"a pool record is already there",
       [&] {
         fs::create_directories(pool_record.parent_path());
         wf::test::write_file(pool_record, person_record);
       },
       pool_args(), 1, "already names a pool"},
      {"a hub home is already there",
       [&] {
         fs::create_directories(hub_dir);
         wf::test::write_file(hub_dir / "config.json", "{}");
       },
       pool_args(), 1, "already holds a hub home"},
      {"the hub home is reached through a symbolic link",
       [] {},
       {"--socket", socket.string(), "--hub-home", (linked / "hub").string()},
       1,
       "canonical path"},
      {"the hub home is relative",
       [] {},
       {"--socket", socket.string(), "--hub-home", "hub"},
       1,
       "absolute path"},
      {"a hub URL of its own besides",
       [] {},
       {"--socket", socket.string(), "--hub-home", hub_dir.string(), "--hub-url",
        "https://hub.example:7443/"},
       2,
       "usage:"},
  };
  for (const Case& c : cases) {
    fs::remove_all(scratch / "data");
    fs::remove_all(hub_dir);
    c.arrange();
    const auto files = files_under(scratch);
    const std::string record_before = wf::test::read_file(pool_record);
    wf::test::ProgramRun run(wf::test::build_dir() / "wendlefax-standin-pool", c.args);
    EXPECT_EQ(run.wait(), c.status) << c.what;
    EXPECT_NE(run.error_output().find(c.said), std::string::npos)
        << c.what << ": " << run.error_output();
    EXPECT_EQ(run.output().find("ready"), std::string::npos) << c.what;
    EXPECT_EQ(files_under(scratch), files) << c.what;
    EXPECT_EQ(wf::test::read_file(pool_record), record_before) << c.what;
  }
}

}  // namespace
