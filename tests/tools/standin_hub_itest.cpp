// The stand-in pool serving its hub, as scripts/try runs it: the program given a scratch
// directory for the hub home and the personal directory, and the application's own hub
// commands (through wendlefax-invoke) finding that hub, trusting its CA and reading the
// operator credential it wrote, whether the hub home is named by ZELPH_HUB_HOME or only by the
// personal pool record. The hub refuses operator requests without its credential, answers
// routes it does not serve with a JSON 404, writes nothing outside the directories it was
// given, and never writes over a hub home or a pool record that is already there.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/encoding.hpp"
#include "core/json_text.hpp"
#include "hub/hub_client.hpp"
#include "hub/hub_requests.hpp"
#include "hub/hub_target.hpp"
#include "hub/operator_credential.hpp"
#include "memberships/join_code.hpp"
#include "support/hub_home.hpp"
#include "support/program_run.hpp"
#include "support/temp_home.hpp"
#include "standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::invoke;
using wf::test::HubHomeVia;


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

// The document a join code carries: its base64url text after the prefix, decoded and parsed;
// null when it is not one.
Value standin_hub_join_document(const std::string& code) {
  const std::string prefix = "zelph-join-v1.";
  if (!code.starts_with(prefix)) return nullptr;
  std::string text = code.substr(prefix.size());
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (text.size() % 4 != 0) text.push_back('=');
  auto bytes = wf::base64_decode(text);
  if (!bytes) return nullptr;
  auto document = wf::json::parse(*bytes);
  return document ? *document : Value(nullptr);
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
  auto groups = wf::hub::authenticated_get("v1/operator/no-such-view?limit=50",
                                           wf::hub::large_answer_limit);
  ASSERT_TRUE(groups) << groups.error();
  EXPECT_EQ(groups->status, 404);
  EXPECT_EQ(groups->body["code"], "not_served_by_standin");
  EXPECT_NE(groups->body["message"].get<std::string>().find("GET /v1/operator/no-such-view"),
            std::string::npos);
  EXPECT_EQ(wf::test::read_file(log).find(right), std::string::npos);
}

// What scripts/try needs for a first answer: the catalog offers a starter chat model, an ask
// before it is registered is refused in the stream, the install runs its course, and then an
// ask streams its answer with a routing block and a run started on the model is polled to
// its output.
TEST_P(StandinHubTest, AModelInstalledFromTheCatalogAnswersAsksAndRuns) {
  Value catalog = invoke("hub_model_catalog");
  ASSERT_TRUE(catalog.contains("ok")) << catalog.dump();
  ASSERT_EQ(catalog["ok"]["httpStatus"], 200);
  EXPECT_EQ(catalog["ok"]["body"]["installsConfigured"], true);
  EXPECT_EQ(catalog["ok"]["body"]["entries"][0]["id"], "pemblo-tiny-chat");
  EXPECT_EQ(invoke("hub_models")["ok"]["body"]["models"], Value::array());

  Value early = invoke("hub_pool_ask", {{"askId", "a1"}, {"prompt", "hello"}, {"maxTokens", 64}});
  ASSERT_TRUE(early.contains("ok")) << early.dump();
  EXPECT_EQ(early["ok"]["refused"], true);
  EXPECT_EQ(early["ok"]["refusal"]["code"], "no_model_registered");

  Value install = invoke("hub_model_install", {{"catalogId", "pemblo-tiny-chat"}, {"acceptLicense", true}});
  ASSERT_TRUE(install.contains("ok")) << install.dump();
  EXPECT_EQ(install["ok"], (Value{{"body", {{"status", "queued"}}}, {"httpStatus", 202}}));
  // The install runs through its states on the stand-in's own clock; the test waits for the
  // registration, up to a minute.
  std::vector<std::string> states;
  Value models;
  for (int i = 0; i < 240; ++i) {
    const Value entry = invoke("hub_model_catalog")["ok"]["body"]["entries"][0];
    const std::string state = entry["install"]["state"].get<std::string>();
    if (states.empty() || states.back() != state) states.push_back(state);
    if (state == "registered") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), "registered");
  models = invoke("hub_models")["ok"]["body"]["models"];
  ASSERT_EQ(models.size(), 1u) << models.dump();
  const std::string digest = models[0]["digest"];

  Value asked = invoke("hub_pool_ask", {{"askId", "a2"}, {"prompt", "why?"}, {"maxTokens", 64}});
  ASSERT_TRUE(asked.contains("ok")) << asked.dump();
  EXPECT_EQ(asked["ok"]["refused"], false);
  EXPECT_EQ(asked["ok"]["finishReason"], "stop");
  EXPECT_EQ(asked["ok"]["modelDigest"], digest);
  EXPECT_GT(asked["ok"]["frames"].get<int>(), 3);
  EXPECT_TRUE(asked["ok"]["text"].get<std::string>().starts_with(
      "This is the stand-in pool answering \"why?\"."))
      << asked.dump();
  EXPECT_EQ(asked["ok"]["routing"]["requested"], "pool/auto");

  Value run = invoke("hub_llm_start", {{"prompt", "why?"}, {"modelDigest", digest}, {"maxTokens", 64}});
  ASSERT_TRUE(run.contains("ok")) << run.dump();
  ASSERT_EQ(run["ok"]["httpStatus"], 202);
  const std::string job = run["ok"]["body"]["jobId"];
  Value done;
  for (int i = 0; i < 120 && !done.is_object(); ++i) {
    Value poll = invoke("hub_llm_poll", {{"jobId", job}, {"after", 0}});
    ASSERT_TRUE(poll.contains("ok")) << poll.dump();
    EXPECT_EQ(poll["ok"].value("degraded", false), false) << poll.dump();
    if (poll["ok"]["done"] == true) done = poll["ok"];
    else std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(done["text"], asked["ok"]["text"]);
  EXPECT_EQ(done["promptCustody"], "hub-readable");
}

TEST_P(StandinHubTest, AnInvitedGuestWaitsForTheTapAndIsAdmittedAndRevoked) {
  Value minted = invoke("guest_invitation_new",
                        {{"expiresInSeconds", 900}, {"tiers", {{"wasmBatch", true}}}, {"label", "Mira"}});
  ASSERT_TRUE(minted.contains("ok")) << minted;
  ASSERT_TRUE(minted["ok"]["joinCode"].is_string());
  EXPECT_EQ(minted["ok"]["guestProfile"]["label"], "Mira");
  // The friend's Join form takes the code: it names this pool, and its document the hub, its
  // CA and the invitation's expiry.
  const std::string code = minted["ok"]["joinCode"].get<std::string>();
  auto pool_of_code = wf::memberships::join_code_pool(code);
  ASSERT_TRUE(pool_of_code) << pool_of_code.error() << ": " << code;
  EXPECT_EQ(*pool_of_code, status["identity"]["poolId"]);
  EXPECT_TRUE(wf::memberships::guest_membership_id(*pool_of_code));
  const Value document = standin_hub_join_document(code);
  ASSERT_TRUE(document.is_object()) << code;
  EXPECT_EQ(document["schemaVersion"], "zelph.join-code/1");
  EXPECT_EQ(document["controlPlaneUrl"], hub_url);
  EXPECT_EQ(document["expiresAt"], minted["ok"]["expiresAt"]);
  EXPECT_EQ(document["caCertificatePem"], wf::test::read_file(hub_dir / "pki" / "ca.pem"));
  EXPECT_TRUE(document["invitationToken"].is_string());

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

// The Work section's road on a fresh stand-in pool: one finished group with outputs is
// listed, the connect-and-test job is taken and accepted a few seconds later without an
// output, and the finished group's outputs are fetched into the person's Downloads folder.
TEST_P(StandinHubTest, JobGroupsRunAndTheirResultsAreFetched) {
  Value listed = invoke("hub_job_groups");
  ASSERT_EQ(listed["ok"]["httpStatus"], 200) << listed.dump();
  ASSERT_EQ(listed["ok"]["body"]["groups"].size(), 1u) << listed.dump();
  const Value seeded = listed["ok"]["body"]["groups"][0];
  EXPECT_EQ(seeded["phase"], "completed");
  const std::string seeded_id = seeded["groupId"].get<std::string>();

  Value test_job = invoke("hub_run_test_job");
  ASSERT_EQ(test_job["ok"]["httpStatus"], 202) << test_job.dump();
  const std::string group_id = test_job["ok"]["body"]["groupId"].get<std::string>();
  // The stand-in accepts a group a few seconds after it was submitted; read until it has.
  Value group;
  for (int reads = 0; reads < 120; ++reads) {
    group = invoke("hub_job_group", {{"groupId", group_id}});
    if (group["ok"]["body"]["phase"] != "running") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_EQ(group["ok"]["body"]["phase"], "completed") << group.dump();
  EXPECT_EQ(group["ok"]["body"]["shards"][0]["outputDigest"], nullptr);
  Value newest = invoke("hub_job_groups");
  EXPECT_EQ(newest["ok"]["body"]["groups"][0]["groupId"], group_id);

  Value results = invoke("hub_job_group_results", {{"groupId", seeded_id}});
  ASSERT_TRUE(results.contains("ok")) << results.dump();
  const fs::path folder = home.home() / "Downloads" / "Wendlefax-results" / seeded_id;
  EXPECT_EQ(results["ok"]["directory"], folder.string());
  ASSERT_EQ(results["ok"]["results"].size(), 2u);
  for (int shard = 0; shard < 2; ++shard) {
    const fs::path file = folder / ("shard-" + std::to_string(shard) + ".out");
    EXPECT_EQ(results["ok"]["results"][shard]["path"], file.string());
    EXPECT_TRUE(wf::test::read_file(file).starts_with("stand-in output of shard " + std::to_string(shard)));
    EXPECT_EQ(wf::test::mode_of(file), 0600u);
  }
  Value cancel = invoke("hub_job_group_cancel", {{"groupId", group_id}});
  EXPECT_EQ(cancel["ok"]["httpStatus"], 409) << cancel.dump();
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

namespace {

// The sum of one amount over the rows of a daily usage page.
unsigned long long row_sum(const Value& rows, const char* key) {
  unsigned long long sum = 0;
  for (const auto& row : rows) sum += std::stoull(row[key].get<std::string>());
  return sum;
}

// The operator views the page's pool panels read, answered with data that holds together: the
// roster lists this machine, the sealed files carry their placement, and a day's usage pages
// 50 keys at a time with its totals reconciling; a join code minted here names this hub.
TEST_P(StandinHubTest, ThePagesPoolViewsHaveDataThatHoldsTogether) {
  const std::string pool_id = status["identity"]["poolId"].get<std::string>();
  const std::string node_id = status["identity"]["nodeId"].get<std::string>();
  Value roster = invoke("hub_node_roster")["ok"];
  ASSERT_EQ(roster["httpStatus"], 200) << roster.dump();
  EXPECT_EQ(roster["body"]["nodes"][0]["id"], node_id);
  Value sealed = invoke("hub_sealed_files")["ok"];
  ASSERT_EQ(sealed["httpStatus"], 200) << sealed.dump();
  EXPECT_EQ(sealed["body"]["files"].size(), 2u);
  EXPECT_EQ(invoke("hub_keyring_requests")["ok"]["body"]["requests"][0]["state"], "requested");
  EXPECT_EQ(invoke("hub_credits")["ok"]["body"]["balances"][0]["nodeId"], node_id);

  for (const char* report : {"pool", "app"}) {
    const bool app = std::string(report) == "app";
    Value args{{"poolId", pool_id}, {"day", "2024-02-29"}};
    if (app) args["report"] = "app";
    Value first = invoke("hub_daily_usage", args)["ok"];
    ASSERT_EQ(first["httpStatus"], 200) << first.dump();
    const Value& body = first["body"];
    const Value& rows = body[app ? "byApp" : "byServiceKey"];
    EXPECT_EQ(body["window"]["start"], "2024-02-29T00:00:00.000Z");
    EXPECT_EQ(body["window"]["end"], "2024-03-01T00:00:00.000Z");
    for (const char* key : {"completionTokens", "spentMicroCredits"}) {
      EXPECT_EQ(std::stoull(body["totals"][key].get<std::string>()),
                std::stoull(body["unassigned"][key].get<std::string>()) +
                    std::stoull(body["page"]["omitted"][key].get<std::string>()) + row_sum(rows, key))
          << report << " " << key;
    }
    if (app) {
      EXPECT_TRUE(body["page"]["nextCursor"].is_null());
      continue;
    }
    ASSERT_EQ(rows.size(), 50u);
    ASSERT_TRUE(body["page"]["nextCursor"].is_string());
    args["cursor"] = body["page"]["nextCursor"];
    Value second = invoke("hub_daily_usage", args)["ok"];
    ASSERT_EQ(second["httpStatus"], 200) << second.dump();
    EXPECT_GT(second["body"]["byServiceKey"].size(), 0u);
    EXPECT_GT(second["body"]["byServiceKey"][0]["keyId"].get<std::string>(),
              rows[49]["keyId"].get<std::string>());
    EXPECT_TRUE(second["body"]["page"]["nextCursor"].is_null());
  }

  Value minted = invoke("hub_join_code_new", {{"expiresInSeconds", 900}});
  ASSERT_TRUE(minted.contains("ok")) << minted.dump();
  EXPECT_EQ(minted["ok"]["hubUrl"], hub_url);
  EXPECT_TRUE(minted["ok"]["joinCode"].get<std::string>().starts_with("zelph-join-v1."));
}

// A machine in no pool yet (scripts/try with WENDLEFAX_TRY_FIRST_RUN=1): the hub's home is
// there, but the hub answers no one until a creation or a join writes the agent's identity, so
// the application reads no hub, machines or credits before there is a pool; after the identity
// appears, the same hub answers ready.
class StandinHubFirstRunTest : public StandinHubBase, public ::testing::Test {
 protected:
  fs::path state = scratch / "pool" / "identity.json";
};

TEST_F(StandinHubFirstRunTest, TheHubAnswersNoOneUntilThePoolIsMade) {
  home.set_env("ZELPH_HUB_HOME", hub_dir.string());
  wf::test::ProgramRun pool(wf::test::build_dir() / "wendlefax-standin-pool",
                            {"--socket", socket.string(), "--first-run", "--state", state.string(),
                             "--hub-home", hub_dir.string(), "--log", log.string()});
  ASSERT_TRUE(pool.wait_for_output("ready")) << pool.error_output();
  ASSERT_TRUE(fs::exists(hub_dir / "config.json"));
  EXPECT_FALSE(fs::exists(pool_record));

  const Value status = invoke("control_status")["ok"];
  ASSERT_TRUE(status.is_object()) << status.dump();
  EXPECT_TRUE(status["nodeId"].is_null()) << status.dump();
  // Every read the page makes of the hub is refused: there is no hub to ask yet.
  for (const char* command : {"hub_health", "hub_node_roster", "hub_credits"}) {
    const Value answer = invoke(command);
    EXPECT_TRUE(answer.contains("error") && !answer.contains("ok")) << command << " " << answer.dump();
  }

  // The creation's tool makes the pool: the identity appears and the hub answers ready.
  fs::create_directories(scratch / "tools");
  wf::test::ProgramRun create(wf::test::build_dir() / "wendlefax-standin-pool",
                              {"activate", "--create-pool"},
                              {{"ZELPH_AGENT_STATE_PATH", state.string()}});
  EXPECT_EQ(create.wait(), 0) << create.error_output();
  ASSERT_TRUE(fs::exists(state));
  const Value health = invoke("hub_health");
  ASSERT_TRUE(health.contains("ok")) << health.dump();
  EXPECT_EQ(health["ok"]["httpStatus"], 200);
  EXPECT_EQ(health["ok"]["body"]["status"], "ready");
  EXPECT_EQ(pool.terminate(), 0);
}

}  // namespace
