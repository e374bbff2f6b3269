// The hub's HTTPS clients against the stand-in hub over real TLS on 127.0.0.1: whom they
// trust, which bytes they send, how they bound and stream the answer, and how each failure
// is told.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hub/hub_client.hpp"
#include "support/fake_hub.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"

namespace {

namespace fs = std::filesystem;
using wf::hub::HubClient;
using wf::hub::HubFailureKind;
using wf::hub::HubRequest;
using wf::hub::SecretText;
using wf::test::FakeHub;
using wf::test::HubAnswer;
using wf::test::TestCa;

class HubClientTest : public ::testing::Test {
 protected:
  wf::test::TempHome home;
  TestCa pool_ca;
  fs::path ca_file = home.root() / "ca.pem";

  HubClientTest() {
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      home.unset_env(name);
    }
    wf::test::write_file(ca_file, pool_ca.pem());
  }

  HubClient client() {
    auto made = wf::hub::hub_client(ca_file);
    EXPECT_TRUE(made.has_value()) << made.error();
    return std::move(*made);
  }

  static HubRequest get(const std::string& url) {
    HubRequest request;
    request.url = url;
    return request;
  }
};

TEST_F(HubClientTest, TrustsThePoolCaAndSendsAPlainGet) {
  FakeHub hub(pool_ca);
  hub.on("GET", "/v1/ping", HubAnswer::json(200, {{"pong", true}}));
  auto reply = client().fetch(get(hub.url() + "v1/ping?x=1"), 1000);
  ASSERT_TRUE(reply.has_value()) << wf::hub::transport_error_text(reply.error().error);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"pong":true})");
  auto requests = hub.requests("/v1/ping");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1/ping?x=1");
  EXPECT_TRUE(requests[0].header_values("Authorization").empty());
  EXPECT_TRUE(requests[0].header_values("Content-Type").empty());
  EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(HubClientTest, ReachesTheHubByItsAddressToo) {
  FakeHub hub(pool_ca);
  hub.on("GET", "/health/ready", HubAnswer::json(200, {{"status", "ready"}}));
  auto reply = client().fetch(get(hub.ip_url() + "health/ready"), 1000);
  ASSERT_TRUE(reply.has_value()) << wf::hub::transport_error_text(reply.error().error);
  EXPECT_EQ(reply->status, 200);
}

TEST_F(HubClientTest, RefusesServersThePoolCaDidNotVouchFor) {
  TestCa stranger("Some other CA");
  // The system's own trust settings must not widen what the client trusts.
  const fs::path stranger_file = home.root() / "stranger.pem";
  wf::test::write_file(stranger_file, stranger.pem());
  home.set_env("SSL_CERT_FILE", stranger_file.string());
  home.set_env("SSL_CERT_DIR", home.root().string());
  home.set_env("CURL_CA_BUNDLE", stranger_file.string());

  struct Case {
    const char* what;
    wf::test::ServerIdentity identity;
  };
  const Case cases[] = {
      {"a certificate of another CA", stranger.issue_server()},
      {"a pool certificate for another name", pool_ca.issue_server({"hub.elsewhere.test"}, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHub hub(c.identity);
    hub.on("GET", "/health/ready", HubAnswer::json(200, {{"status", "ready"}}));
    auto reply = client().fetch(get(hub.url() + "health/ready"), 1000);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, HubFailureKind::no_answer);
    EXPECT_TRUE(hub.requests().empty()) << "a request crossed an untrusted connection";
    const std::string text = wf::hub::unreachable(hub.url(), reply.error().error);
    EXPECT_TRUE(text.starts_with("the hub at " + hub.url() + " is unreachable: ")) << text;
  }
}

TEST_F(HubClientTest, SpeaksHttpsOnly) {
  auto reply = client().fetch(get("http://127.0.0.1:9/health/ready"), 1000);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, HubFailureKind::no_answer);
  EXPECT_FALSE(reply.error().error.description.empty());
}

TEST_F(HubClientTest, FollowsNoRedirect) {
  FakeHub hub(pool_ca);
  hub.on("GET", "/v1/new", HubAnswer::json(200, {{"followed", true}}));
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    hub.on("GET", "/v1/old",
           HubAnswer::redirect(status, hub.url() + "v1/new", {{"code", "moved"}}));
    auto reply = client().fetch(get(hub.url() + "v1/old"), 1000);
    ASSERT_TRUE(reply.has_value()) << wf::hub::transport_error_text(reply.error().error);
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->body, R"({"code":"moved"})");
  }
  EXPECT_TRUE(hub.requests("/v1/new").empty());
}

TEST_F(HubClientTest, SendsTheBearerAndTheJsonBodyAsGiven) {
  FakeHub hub(pool_ca);
  hub.on("PUT", "/v1/operator/things", HubAnswer::json(201, {{"ok", true}}));
  SecretText credential(std::string("opc_abc.DEF-123"));
  HubRequest request;
  request.method = "PUT";
  request.url = hub.url() + "v1/operator/things";
  request.bearer = &credential;
  // Large enough that a client would otherwise ask the hub before sending it.
  request.json_body = R"({"note":")" + std::string(5000, 'n') + R"("})";
  auto reply = client().fetch(request, 1000);
  ASSERT_TRUE(reply.has_value()) << wf::hub::transport_error_text(reply.error().error);
  EXPECT_EQ(reply->status, 201);
  auto requests = hub.requests("/v1/operator/things");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].header_values("Authorization"),
            std::vector<std::string>{"Bearer opc_abc.DEF-123"});
  EXPECT_EQ(requests[0].header_values("Content-Type"),
            std::vector<std::string>{"application/json"});
  EXPECT_TRUE(requests[0].header_values("Expect").empty());
  EXPECT_EQ(requests[0].body, *request.json_body);
}

TEST_F(HubClientTest, ACredentialThatWouldBreakTheHeaderIsNeverSent) {
  FakeHub hub(pool_ca);
  const std::vector<std::string> refused = {"line\r\nX-Injected: yes", "del\x7f",
                                            std::string("nul\0x", 5)};
  for (const std::string& bad : refused) {
    SecretText credential(bad);
    HubRequest request = get(hub.url() + "v1/operator/nodes");
    request.bearer = &credential;
    auto reply = client().fetch(request, 1000);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, HubFailureKind::no_answer);
    const std::string text = wf::hub::unreachable(hub.url(), reply.error().error);
    EXPECT_EQ(text.find(bad.substr(0, 3)), std::string::npos) << text;
  }
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(HubClientTest, BodiesAreBoundedWhileTheyStream) {
  FakeHub hub(pool_ca);
  constexpr std::size_t limit = 4096;
  struct Case {
    const char* what;
    HubAnswer answer;
    bool accepted;
  };
  const Case cases[] = {
      {"exactly the limit, with a length", HubAnswer::filler(200, limit), true},
      {"one byte over, with a length", HubAnswer::filler(200, limit + 1), false},
      {"exactly the limit, chunked", HubAnswer::filler(200, limit).chunked(), true},
      {"one byte over, chunked", HubAnswer::filler(200, limit + 1).chunked(), false},
      {"an error status over the limit", HubAnswer::filler(500, 10 * limit), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hub.on("GET", "/v1/blob", c.answer);
    auto reply = client().fetch(get(hub.url() + "v1/blob"), limit);
    if (c.accepted) {
      ASSERT_TRUE(reply.has_value()) << wf::hub::transport_error_text(reply.error().error);
      EXPECT_EQ(reply->body.size(), limit);
    } else {
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error().kind, HubFailureKind::over_limit);
    }
  }
}

TEST_F(HubClientTest, AnEndlessBodyIsCutOffNearItsBound) {
  FakeHub hub(pool_ca);
  hub.on("GET", "/v1/endless", HubAnswer::endless(200));
  auto reply = client().fetch(get(hub.url() + "v1/endless"), 262144);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, HubFailureKind::over_limit);
  hub.stop();
  // The hub stops sending a gibibyte in; a client that read on would have taken all of it.
  EXPECT_LT(hub.endless_bytes_sent(), 64u << 20);
}

TEST_F(HubClientTest, ABodyThatBreaksOffIsABodyFailure) {
  FakeHub hub(pool_ca);
  hub.on("GET", "/v1/short", HubAnswer::text(200, R"({"a":)").truncated(100));
  auto reply = client().fetch(get(hub.url() + "v1/short"), 1000);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, HubFailureKind::body_failed);
  EXPECT_FALSE(wf::hub::transport_error_text(reply.error().error).empty());
}

TEST_F(HubClientTest, TheWholeRequestLimitTellsBeforeAndAfterTheAnswer) {
  // A short limit stands in for the 30 s one; what is checked is which failure it makes.
  HubClient::Limits limits;
  limits.whole_request = std::chrono::milliseconds(300);
  auto made = HubClient::from_ca_file(ca_file, limits, "the hub client could not be created");
  ASSERT_TRUE(made.has_value()) << made.error();
  FakeHub hub(pool_ca);
  hub.on("GET", "/v1/slow-answer",
         HubAnswer::json(200, {{"late", true}}).after(std::chrono::seconds(20)));
  hub.on("GET", "/v1/slow-body",
         HubAnswer::json(200, {{"late", true}}).chunked().stall_body(std::chrono::seconds(20)));
  auto before = made->fetch(get(hub.url() + "v1/slow-answer"), 1000);
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error().kind, HubFailureKind::no_answer);
  auto during = made->fetch(get(hub.url() + "v1/slow-body"), 1000);
  ASSERT_FALSE(during.has_value());
  EXPECT_EQ(during.error().kind, HubFailureKind::body_failed);
}

TEST_F(HubClientTest, AStreamThatFallsSilentIsEnded) {
  // A short silence limit stands in for the 600 s one.
  HubClient::Limits limits;
  limits.idle = std::chrono::seconds(1);
  auto made =
      HubClient::from_ca_file(ca_file, limits, "the hub stream client could not be created");
  ASSERT_TRUE(made.has_value()) << made.error();
  FakeHub hub(pool_ca);
  hub.on("GET", "/v1/quiet-answer", HubAnswer::endless(200).after(std::chrono::seconds(20)));
  hub.on("GET", "/v1/quiet-body", HubAnswer::endless(200).stall_body(std::chrono::seconds(20)));
  auto keep = [](std::uint16_t, std::string_view) { return true; };
  auto before = made->stream(get(hub.url() + "v1/quiet-answer"), keep);
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error().kind, HubFailureKind::no_answer);
  auto during = made->stream(get(hub.url() + "v1/quiet-body"), keep);
  ASSERT_FALSE(during.has_value());
  EXPECT_EQ(during.error().kind, HubFailureKind::body_failed);
  EXPECT_EQ(wf::hub::transport_error_text(during.error().error),
            "Timeout was reached (no byte came from the hub for 1 s)");
}

TEST_F(HubClientTest, StreamHandsOverTheBodyAsItComesAndMayStopIt) {
  auto made = wf::hub::hub_stream_client(ca_file);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_FALSE(made->limits().whole_request.has_value());
  EXPECT_EQ(made->limits().idle, std::chrono::seconds(600));
  FakeHub hub(pool_ca);
  hub.on("GET", "/v1/events", HubAnswer::endless(200));
  std::size_t seen = 0;
  auto status = made->stream(get(hub.url() + "v1/events"),
                             [&seen](std::uint16_t code, std::string_view bytes) {
                               EXPECT_EQ(code, 200);
                               seen += bytes.size();
                               return seen < 100000;
                             });
  ASSERT_TRUE(status.has_value()) << wf::hub::transport_error_text(status.error().error);
  EXPECT_EQ(*status, 200);
  EXPECT_GE(seen, 100000u);
}

TEST_F(HubClientTest, CaFilesThatCannotMakeAClient) {
  const std::string block_of = "-----BEGIN CERTIFICATE-----\n";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string expected;
  };
  const std::string shown = ca_file.string();
  const std::vector<Case> cases = {
      {"no file", [&] { fs::remove(ca_file); },
       shown + " is unreadable: No such file or directory (os error 2)"},
      {"a directory",
       [&] {
         fs::remove(ca_file);
         fs::create_directory(ca_file);
       },
       shown + " is not a bounded regular file"},
      {"over a mebibyte",
       [&] { wf::test::write_file(ca_file, pool_ca.pem() + std::string(1048576, '\n')); },
       shown + " is not a bounded regular file"},
      {"empty", [&] { wf::test::write_file(ca_file, ""); },
       "the pool CA file contains no certificates"},
      {"only a key",
       [&] {
         wf::test::write_file(ca_file,
                              "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
       },
       "the pool CA file contains no certificates"},
      {"prose", [&] { wf::test::write_file(ca_file, "not a certificate at all\n"); },
       "the pool CA file contains no certificates"},
      {"a block that is not base64",
       [&] {
         wf::test::write_file(ca_file,
                              block_of + "@@@@ not base64 @@@@\n-----END CERTIFICATE-----\n");
       },
       "the pool CA file is not a PEM certificate bundle"},
      {"a block without its end", [&] { wf::test::write_file(ca_file, block_of + "AAAA\n"); },
       "the pool CA file is not a PEM certificate bundle"},
      {"a certificate block that holds no certificate",
       [&] { wf::test::write_file(ca_file, block_of + "AAAA\n-----END CERTIFICATE-----\n"); },
       "the hub client could not be created"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(ca_file);
    c.arrange();
    auto made = wf::hub::hub_client(ca_file);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), c.expected);
  }
  // The stream client says it in its own words.
  wf::test::write_file(ca_file, block_of + "AAAA\n-----END CERTIFICATE-----\n");
  auto stream = wf::hub::hub_stream_client(ca_file);
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error(), "the hub stream client could not be created");
}

TEST_F(HubClientTest, ABundleTrustsEachOfItsCertificatesAndSkipsTheRest) {
  TestCa second("Second pool CA");
  const std::string bundle = "comment before\n" + TestCa("Unused CA").pem() +
                             "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n" +
                             "between\n" + second.pem() + "trailing words\n";
  auto certificates = wf::hub::pem_certificates(bundle);
  ASSERT_TRUE(certificates.has_value()) << certificates.error();
  EXPECT_EQ(certificates->size(), 2u);

  wf::test::write_file(ca_file, bundle);
  FakeHub hub(second);
  hub.on("GET", "/health/ready", HubAnswer::json(200, {{"status", "ready"}}));
  auto reply = client().fetch(get(hub.url() + "health/ready"), 1000);
  ASSERT_TRUE(reply.has_value()) << wf::hub::transport_error_text(reply.error().error);
  EXPECT_EQ(reply->status, 200);
}

TEST(Unreachable, NamesTheUrlThenEachCauseInOrder) {
  EXPECT_EQ(wf::hub::unreachable("https://localhost:8443/", {"error sending request", {}}),
            "the hub at https://localhost:8443/ is unreachable: error sending request");
  EXPECT_EQ(wf::hub::unreachable("https://h/", {"outer", {"middle", "inner"}}),
            "the hub at https://h/ is unreachable: outer (middle) (inner)");
}

}  // namespace
