// hub_health and hub_bandwidth_probe as the page calls them (through the hub's command
// table), against the stand-in hub.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/encoding.hpp"
#include "hub/commands.hpp"
#include "hub/hub_probes.hpp"
#include "hub/hub_requests.hpp"
#include "support/hub_home.hpp"
#include "support/table_command.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubHomeVia;
using wf::test::HubKit;
using wf::test::HubRequestLog;

const std::string health_credential(wf::test::test_credential);
const std::string health_pool_id(wf::test::test_pool_id);

wf::Result<Value> health() {
  return wf::test::run_table_command(wf::hub::hub_commands(), "hub_health", Value::object());
}

wf::Result<Value> probe(const Value& args) {
  return wf::test::run_table_command(wf::hub::hub_commands(), "hub_bandwidth_probe", args);
}

// The probe route as the hub serves it: as many bytes as asked, up to `most`.
void serve_probe(HubKit& kit, std::size_t most = 1 << 20) {
  kit.hub.on("GET", "/v1/operator/bandwidth-probe", [most](const HubRequestLog& r) {
    const std::size_t asked = std::stoull(r.query("bytes").value_or("0"));
    return HubAnswer::filler(200, std::min(asked, most));
  });
}

TEST(HubHealth, AnswersTheReadingWithTheCaFingerprint) {
  HubKit kit;
  const Value body{{"status", "ready"}, {"migrationHead", "0042_nodes"}};
  kit.hub.on("GET", "/health/ready", HubAnswer::json(200, body));
  auto answer = health();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, (Value{{"askedUrl", kit.hub.url()},
                            {"body", body},
                            {"caSha256", wf::sha256_digest(kit.ca.pem())},
                            {"httpStatus", 200},
                            {"hubUrl", kit.hub.url()},
                            {"poolId", health_pool_id}}));
  auto requests = kit.hub.requests("/health/ready");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/health/ready");
  EXPECT_TRUE(requests[0].header_values("Authorization").empty());
}

TEST(HubHealth, APoolCreatedHereIsAskedAtLoopback) {
  HubKit kit(HubHomeVia::pool_record);
  kit.hub.on("GET", "/health/ready", HubAnswer::json(200, {{"status", "ready"}}));
  auto answer = health();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["askedUrl"], "https://localhost:" + std::to_string(kit.hub.port()) + "/");
  EXPECT_EQ((*answer)["hubUrl"], kit.configured_url);
  EXPECT_NE((*answer)["askedUrl"], (*answer)["hubUrl"]);
}

TEST(HubHealth, AnyStatusIsDataAndBoundsAndJsonAreChecked) {
  HubKit kit;
  struct Case {
    const char* what;
    HubAnswer answer;
    std::string refusal;  // empty: answered
  };
  const Case cases[] = {
      {"not ready", HubAnswer::json(503, {{"status", "starting"}}), ""},
      {"forbidden", HubAnswer::json(403, {{"code", "nope"}}), ""},
      {"exactly the bound", HubAnswer::sized_json(200, 262144), ""},
      {"one byte over", HubAnswer::sized_json(200, 262145),
       "the hub health response exceeds the bounded limit"},
      {"one byte over, chunked", HubAnswer::sized_json(200, 262145).chunked(),
       "the hub health response exceeds the bounded limit"},
      {"not JSON", HubAnswer::text(200, "ready"), "the hub health response was not JSON"},
      {"empty", HubAnswer::empty(200), "the hub health response was not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kit.hub.on("GET", "/health/ready", c.answer);
    auto answer = health();
    if (c.refusal.empty()) {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ((*answer)["httpStatus"], c.answer.status());
      EXPECT_EQ(wf::json::compact((*answer)["body"]), c.answer.body());
    } else {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), c.refusal);
    }
  }
}

TEST(HubHealth, ABodyThatBreaksOffAndAHubThatIsDown) {
  HubKit kit;
  kit.hub.on("GET", "/health/ready", HubAnswer::text(200, R"({"st)").truncated(40));
  auto broken = health();
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("the hub answered but the body failed: "))
      << broken.error();
  kit.hub.stop();
  auto down = health();
  ASSERT_FALSE(down.has_value());
  EXPECT_TRUE(down.error().starts_with("the hub at " + kit.hub.url() + " is unreachable: "))
      << down.error();
}

TEST(HubHealth, ACaFileGoneAfterTheRequestGivesNoFingerprint) {
  HubKit kit;
  const fs::path ca = kit.hub_home / "pki" / "ca.pem";
  kit.hub.on("GET", "/health/ready", [ca](const HubRequestLog&) {
    fs::remove(ca);
    return HubAnswer::json(200, {{"status", "ready"}});
  });
  auto answer = health();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE((*answer)["caSha256"].is_null());
  EXPECT_EQ((*answer)["httpStatus"], 200);
}

TEST(HubHealth, AJoinedDeviceAsksWithoutACredential) {
  HubKit kit;
  kit.hub.on("GET", "/health/ready", HubAnswer::json(200, {{"status", "ready"}}));
  wf::test::write_joined_device(kit.home, kit.hub.url(), kit.ca.pem(), std::nullopt);
  auto answer = health();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE((*answer)["poolId"].is_null());
  EXPECT_EQ((*answer)["hubUrl"], kit.hub.url());
  EXPECT_EQ((*answer)["caSha256"], wf::sha256_digest(kit.ca.pem()));

  auto probed = probe({{"bytes", 1000}});
  ASSERT_FALSE(probed.has_value());
  EXPECT_EQ(probed.error(), std::string(wf::hub::operator_views_elsewhere));
  EXPECT_TRUE(kit.hub.requests("/v1/operator/bandwidth-probe").empty());
}

// A hub URL recorded at join time with or without its final "/" reaches the same route.
TEST(HubHealth, AJoinedDevicesHubUrlWithOrWithoutItsFinalSlashReachesTheHub) {
  HubKit kit;
  kit.hub.on("GET", "/health/ready", HubAnswer::json(200, {{"status", "ready"}}));
  std::string bare = kit.hub.url();
  while (bare.ends_with('/')) bare.pop_back();
  for (const std::string& hub_url : {bare, bare + "/"}) {
    SCOPED_TRACE(hub_url);
    wf::test::write_joined_device(kit.home, hub_url, kit.ca.pem(), std::nullopt);
    auto answer = health();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["httpStatus"], 200);
    EXPECT_EQ((*answer)["hubUrl"], hub_url);
  }
  auto requests = kit.hub.requests("/health/ready");
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) EXPECT_EQ(request.target, "/health/ready");
}

TEST(HubHealth, RefusalsBeforeAnyRequest) {
  HubKit kit;
  fs::remove(kit.hub_home / "pki" / "ca.pem");
  auto no_ca = health();
  ASSERT_FALSE(no_ca.has_value());
  EXPECT_EQ(no_ca.error(), (kit.hub_home / "pki" / "ca.pem").string() +
                               " is unreadable: No such file or directory (os error 2)");
  kit.home.unset_env("ZELPH_HUB_HOME");
  auto no_hub = health();
  ASSERT_FALSE(no_hub.has_value());
  EXPECT_EQ(no_hub.error(), wf::hub::no_hub_text);
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(HubBandwidthProbe, AskedSizeIsClampedAndTheFiguresAreReported) {
  HubKit kit;
  serve_probe(kit, 5000);
  struct Case {
    Value bytes;
    std::string asked;
    std::uint64_t received;
  };
  const Case cases[] = {
      {0, "1", 1},
      {4096, "4096", 4096},
      {8388608, "8388608", 5000},
      {100000000, "67108864", 5000},
      {4294967295u, "67108864", 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    auto answer = probe({{"bytes", c.bytes}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const auto requests = kit.hub.requests("/v1/operator/bandwidth-probe");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, "/v1/operator/bandwidth-probe?bytes=" + c.asked);
    EXPECT_EQ(requests.back().header_values("Authorization"),
              std::vector<std::string>{"Bearer " + health_credential});

    Value figures = *answer;
    EXPECT_EQ(figures["bytes"], c.received);
    ASSERT_TRUE(figures["bytesPerSecond"].is_number_unsigned()) << figures;
    ASSERT_TRUE(figures["elapsedMilliseconds"].is_number_unsigned()) << figures;
    // The rate is the count over the time it took; a rate of nothing would mean no count.
    EXPECT_GT(figures["bytesPerSecond"].get<std::uint64_t>(), 0u);
    figures.erase("bytesPerSecond");
    figures.erase("elapsedMilliseconds");
    EXPECT_EQ(figures, (Value{{"advisory", true},
                              {"bytes", c.received},
                              {"httpStatus", 200},
                              {"hubUrl", kit.hub.url()},
                              {"lanOnly", false},
                              {"schedulingAuthority", "none"},
                              {"transport", "hub-https"}}));
  }
}

TEST(HubBandwidthProbe, AnotherStatusGivesOnlyTheCount) {
  HubKit kit;
  kit.hub.on("GET", "/v1/operator/bandwidth-probe", HubAnswer::json(403, {{"code", "denied"}}));
  auto answer = probe({{"bytes", 8388608}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, (Value{{"bytes", std::string(R"({"code":"denied"})").size()},
                            {"httpStatus", 403},
                            {"hubUrl", kit.hub.url()}}));
}

TEST(HubBandwidthProbe, FailuresAreToldInTheProbesWords) {
  HubKit kit;
  kit.hub.on("GET", "/v1/operator/bandwidth-probe", HubAnswer::filler(200, 100).truncated(5000));
  auto broken = probe({{"bytes", 5000}});
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("the hub answered but the probe body failed: "))
      << broken.error();

  fs::remove(kit.hub_home / "secrets" / "operator-credential.json");
  auto no_credential = probe({{"bytes", 5000}});
  ASSERT_FALSE(no_credential.has_value());
  EXPECT_EQ(no_credential.error(), "the hub home holds no operator credential");

  wf::test::write_operator_credential(kit.hub_home, health_credential);
  kit.hub.stop();
  auto down = probe({{"bytes", 5000}});
  ASSERT_FALSE(down.has_value());
  EXPECT_TRUE(down.error().starts_with("the hub at " + kit.hub.url() + " is unreachable: "))
      << down.error();
  EXPECT_EQ(down.error().find(health_credential), std::string::npos);
}

TEST(HubBandwidthProbe, TheArgumentIsDecodedBeforeAnythingElse) {
  HubKit kit;
  serve_probe(kit);
  const std::string prefix = "invalid args `bytes` for command `hub_bandwidth_probe`: ";
  for (const Value& args : {Value::object(), Value{{"bytes", -1}}, Value{{"bytes", "8"}},
                            Value{{"bytes", 4294967296u}}, Value{{"bytes", 1.5}}}) {
    SCOPED_TRACE(wf::json::compact(args));
    auto answer = probe(args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with(prefix)) << answer.error();
  }
  EXPECT_TRUE(kit.hub.requests().empty());
}

TEST(ProbeFigures, SizeClampAndRate) {
  EXPECT_EQ(wf::hub::probe_size(0), 1u);
  EXPECT_EQ(wf::hub::probe_size(1), 1u);
  EXPECT_EQ(wf::hub::probe_size(67108864), 67108864u);
  EXPECT_EQ(wf::hub::probe_size(67108865), 67108864u);
  using std::chrono::nanoseconds;
  EXPECT_EQ(wf::hub::bytes_per_second(1000, nanoseconds(1'000'000'000)), 1000u);
  EXPECT_EQ(wf::hub::bytes_per_second(3, nanoseconds(2'000'000'000)), 1u);
  EXPECT_EQ(wf::hub::bytes_per_second(8388608, nanoseconds(0)), 8388608'000'000'000u);
  EXPECT_EQ(wf::hub::bytes_per_second(8388608, nanoseconds(-5)), 8388608'000'000'000u);
  // The product overflows 64 bits before the division; the quotient does not.
  EXPECT_EQ(wf::hub::bytes_per_second(40'000'000'000u, nanoseconds(4'000'000'000)),
            10'000'000'000u);
  EXPECT_EQ(wf::hub::bytes_per_second(20'000'000'000u, nanoseconds(1)), 18446744073709551615u);
}

}  // namespace
