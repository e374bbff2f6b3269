// hub_join_code_new as the page calls it (through the hub's command table), against the
// stand-in hub over TLS: the invitation it asks for, the document a code carries, the length
// edge, every refusal in the order the steps find them, and the invitation token kept out of
// every answer, every error, every log line and every file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hub/commands.hpp"
#include "core/encoding.hpp"
#include "hub/hub_requests.hpp"
#include "hub/join_code.hpp"
#include "support/captured_log.hpp"
#include "support/captured_stderr.hpp"
#include "support/hub_home.hpp"
#include "support/table_command.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubKit;

const std::string join_pool_id(wf::test::test_pool_id);
const std::string invite_path = "/v1/operator/pools/" + join_pool_id + "/enrollment-invitations";
const std::string token = "inv_tok-5b1f0c9e7a2d4b38a6e1c0f2d9b7a3e4";
const std::string expires = "2026-12-17T15:15:00Z";

wf::Result<Value> mint(const Value& args) {
  return wf::test::run_table_command(wf::hub::hub_commands(), "hub_join_code_new", args);
}

wf::Result<Value> mint(std::uint32_t seconds) { return mint(Value{{"expiresInSeconds", seconds}}); }

HubAnswer receipt() {
  return HubAnswer::json(201, {{"expiresAt", expires}, {"invitationToken", token}, {"id", "inv-1"}});
}

// The document a join code carries, as its compact JSON text.
std::string document_of(const std::string& code) {
  const std::string prefix(wf::hub::join_code_prefix);
  EXPECT_TRUE(code.starts_with(prefix)) << code.substr(0, 20);
  std::string text = code.substr(std::min(prefix.size(), code.size()));
  EXPECT_EQ(text.find('='), std::string::npos);
  for (char c : text) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
  }
  std::replace(text.begin(), text.end(), '-', '+');
  std::replace(text.begin(), text.end(), '_', '/');
  auto bytes = wf::base64_decode(text);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or("");
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file under the root whose bytes hold the needle.
std::vector<fs::path> files_holding(const fs::path& root, const std::string& needle) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied)) {
    if (entry.is_regular_file() && read_all(entry.path()).find(needle) != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

TEST(JoinCode, AMintedCodeDecodesBackToItsDocument) {
  HubKit kit(wf::test::HubHomeVia::pool_record);
  kit.hub.on("POST", invite_path, receipt());
  auto answer = mint(900);
  ASSERT_TRUE(answer.has_value()) << answer.error();

  const std::string ca = read_all(kit.hub_home / "pki" / "ca.pem");
  const Value document{{"caCertificatePem", ca}, {"controlPlaneUrl", kit.configured_url},
                       {"expiresAt", expires},   {"invitationToken", token},
                       {"poolId", join_pool_id}, {"schemaVersion", "zelph.join-code/1"}};
  const std::string code = (*answer)["joinCode"].get<std::string>();
  // Compact, keys in ascending order, the PEM's line breaks escaped.
  EXPECT_EQ(document_of(code), wf::json::compact(document));
  EXPECT_NE(document_of(code).find("-----\\n"), std::string::npos);
  EXPECT_EQ(wf::hub::join_code_prefix.size(), 14u);

  // The answer: the hub URL as configured (never the loopback request base), the requested
  // lifetime whatever the hub chose, and the fixed note.
  EXPECT_EQ(
      *answer,
      (Value{{"expiresAt", expires},
             {"hubUrl", kit.configured_url},
             {"joinCode", code},
             {"lifetimeSeconds", 900},
             {"note", "single use; paste it on the device that joins; never into chat or a log"},
             {"poolId", join_pool_id}}));

  auto sent = kit.hub.requests(invite_path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(wf::json::parse(sent[0].body).value_or(nullptr), (Value{{"expiresInSeconds", 900}}));
  EXPECT_EQ(sent[0].header_values("Authorization"),
            std::vector<std::string>{"Bearer " + std::string(wf::test::test_credential)});
}

TEST(JoinCode, LifetimesOutsideAMinuteToAnHourAreRefusedBeforeAnythingIsRead) {
  HubKit kit;
  kit.hub.on("POST", invite_path, receipt());
  // No hub home at all: the lifetime test still comes first.
  kit.home.unset_env("ZELPH_HUB_HOME");
  for (std::uint32_t seconds : {0u, 59u, 3601u, 4294967295u}) {
    auto answer = mint(seconds);
    ASSERT_FALSE(answer.has_value()) << seconds;
    EXPECT_EQ(answer.error(), "a join code lives 60 through 3600 seconds") << seconds;
  }
  EXPECT_TRUE(kit.hub.requests().empty());
  for (const Value& args : {Value{{"expiresInSeconds", -1}}, Value{{"expiresInSeconds", 4294967296LL}},
                            Value{{"expiresInSeconds", "900"}}, Value::object()}) {
    auto answer = mint(args);
    ASSERT_FALSE(answer.has_value()) << args.dump();
    EXPECT_TRUE(answer.error().starts_with("invalid args")) << answer.error();
  }
}

TEST(JoinCode, TheEdgesOfTheLifetimeAreAccepted) {
  HubKit kit;
  kit.hub.on("POST", invite_path, receipt());
  for (std::uint32_t seconds : {60u, 3600u}) {
    auto answer = mint(seconds);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["lifetimeSeconds"], seconds);
  }
  auto sent = kit.hub.requests(invite_path);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, R"({"expiresInSeconds":3600})");
}

// A code of exactly 8,192 characters is handed out; one more character is refused. The CA
// file carries text around its certificate, which the code carries whole: that text sets the
// document's length.
TEST(JoinCode, CodesAtTheLengthEdge) {
  HubKit kit;
  kit.hub.on("POST", invite_path, receipt());
  const fs::path ca_path = kit.hub_home / "pki" / "ca.pem";
  const std::string ca = read_all(ca_path);
  auto first = mint(900);
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::size_t base = document_of((*first)["joinCode"].get<std::string>()).size();
  // 6,133 bytes encode to 8,178 characters of base64url; 6,134 to 8,179.
  ASSERT_LT(base, 6133u);
  auto pad_to = [&](std::size_t bytes) {
    std::ofstream(ca_path, std::ios::binary | std::ios::trunc)
        << ca << "# " << std::string(bytes - base - 2, 'x');
  };
  pad_to(6133);
  auto edge = mint(900);
  ASSERT_TRUE(edge.has_value()) << edge.error();
  EXPECT_EQ((*edge)["joinCode"].get<std::string>().size(), 8192u);
  EXPECT_EQ(document_of((*edge)["joinCode"].get<std::string>()).size(), 6133u);
  pad_to(6134);
  auto over = mint(900);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "the join code exceeds its maximum encoded length");
  EXPECT_EQ(wf::hub::encode_join_code(std::string(6134, 'a')).error(),
            "the join code exceeds its maximum encoded length");
  EXPECT_EQ(wf::hub::encode_join_code(std::string(6133, 'a'))->size(), 8192u);
}

struct Refusal {
  const char* name;
  void (*arrange)(HubKit&);
  std::string text;
  bool asks_the_hub;
};

void write_ca(HubKit& kit, const std::string& text) {
  std::ofstream(kit.hub_home / "pki" / "ca.pem", std::ios::binary | std::ios::trunc) << text;
}

TEST(JoinCode, RefusalsInTheOrderTheStepsFindThem) {
  const std::vector<Refusal> cases = {
      {"joined device",
       [](HubKit& kit) {
         kit.home.unset_env("ZELPH_HUB_HOME");
         wf::test::write_joined_device(kit.home, kit.hub.url(), kit.ca.pem(), join_pool_id);
       },
       std::string(wf::hub::operator_views_elsewhere), false},
      {"no pool at all", [](HubKit& kit) { kit.home.unset_env("ZELPH_HUB_HOME"); },
       std::string(wf::hub::operator_views_elsewhere), false},
      {"no pool named",
       [](HubKit& kit) {
         wf::test::HubHomeLayout layout{kit.hub.url(), kit.ca.pem()};
         layout.pool_id.reset();
         wf::test::write_hub_home(kit.home, layout, wf::test::HubHomeVia::variable);
         fs::remove(kit.hub_home / "pki" / "ca.pem");
       },
       "the hub configuration names no pool yet", false},
      {"CA not UTF-8", [](HubKit& kit) { write_ca(kit, kit.ca.pem() + "\xff\xfe"); },
       "the hub CA file is not UTF-8 PEM", false},
      {"CA without a certificate",
       [](HubKit& kit) {
         write_ca(kit, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
       },
       "the hub CA file is not a PEM certificate bundle", false},
      {"hub answers 200",
       [](HubKit& kit) {
         kit.hub.on("POST", invite_path, HubAnswer::json(200, {{"invitationToken", token}, {"expiresAt", expires}}));
       },
       "the hub refused to mint an invitation (200): unknown", true},
      {"hub refuses with a code",
       [](HubKit& kit) {
         kit.hub.on("POST", invite_path, HubAnswer::json(403, {{"code", "pool_frozen"}}));
       },
       "the hub refused to mint an invitation (403): pool_frozen", true},
      {"numeric code",
       [](HubKit& kit) {
         kit.hub.on("POST", invite_path, HubAnswer::json(409, {{"code", 7}}));
       },
       "the hub refused to mint an invitation (409): unknown", true},
      {"body not an object",
       [](HubKit& kit) {
         kit.hub.on("POST", invite_path, HubAnswer::json(500, Value::array({"code"})));
       },
       "the hub refused to mint an invitation (500): unknown", true},
      {"expiresAt a number",
       [](HubKit& kit) {
         kit.hub.on("POST", invite_path, HubAnswer::json(201, {{"invitationToken", token}, {"expiresAt", 5}}));
       },
       "the hub's invitation receipt was incomplete", true},
      {"empty receipt", [](HubKit& kit) { kit.hub.on("POST", invite_path, HubAnswer::empty(201)); },
       "the hub's invitation receipt was incomplete", true},
      {"token missing",
       [](HubKit& kit) {
         kit.hub.on("POST", invite_path, HubAnswer::json(201, {{"expiresAt", expires}}));
       },
       "the hub's invitation receipt was incomplete", true},
      {"not JSON",
       [](HubKit& kit) { kit.hub.on("POST", invite_path, HubAnswer::text(201, "<html>")); },
       "the hub response was not JSON", true},
  };
  for (const auto& c : cases) {
    HubKit kit;
    c.arrange(kit);
    auto answer = mint(900);
    ASSERT_FALSE(answer.has_value()) << c.name;
    EXPECT_EQ(answer.error(), c.text) << c.name;
    EXPECT_EQ(kit.hub.requests(invite_path).size(), c.asks_the_hub ? 1u : 0u) << c.name;
  }
}

TEST(JoinCode, TheCaFileIsReadUpToItsBound) {
  HubKit kit;
  kit.hub.on("POST", invite_path, receipt());
  const std::string ca = read_all(kit.hub_home / "pki" / "ca.pem");
  // 16,384 bytes are read (and then make a code too long to hand out); one more byte is not.
  write_ca(kit, ca + std::string(16384 - ca.size(), '\n'));
  auto whole = mint(900);
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error(), "the join code exceeds its maximum encoded length");
  // Two certificates and text around them travel whole.
  write_ca(kit, "pool CA\n" + ca + ca + "end\n");
  auto two = mint(900);
  ASSERT_TRUE(two.has_value()) << two.error();
  EXPECT_EQ(wf::json::parse(document_of((*two)["joinCode"].get<std::string>()))
                .value_or(nullptr)["caCertificatePem"],
            "pool CA\n" + ca + ca + "end\n");
  write_ca(kit, ca + std::string(16385 - ca.size(), '\n'));
  auto over = mint(900);
  ASSERT_FALSE(over.has_value());
  EXPECT_NE(over.error().find("is not a bounded regular file"), std::string::npos) << over.error();
  EXPECT_EQ(kit.hub.requests(invite_path).size(), 2u);
}

// The token reaches the page only inside the code: never as itself in an answer, an error, a
// log line, standard error or any file of the home, the hub home included.
TEST(JoinCode, TheTokenStaysOutOfEveryAnswerErrorAndFile) {
  HubKit kit(wf::test::HubHomeVia::pool_record);
  wf::test::CapturedLog log;
  wf::test::CapturedStderr err;
  std::vector<std::string> seen;
  kit.hub.on_sequence("POST", invite_path,
                      {receipt(),
                       HubAnswer::json(201, {{"invitationToken", token}, {"expiresAt", 5}}),
                       HubAnswer::json(200, {{"invitationToken", token}, {"code", "late"}})});
  auto good = mint(900);
  ASSERT_TRUE(good.has_value()) << good.error();
  seen.push_back(good->dump());
  for (int i = 0; i < 2; ++i) {
    auto refused = mint(900);
    ASSERT_FALSE(refused.has_value());
    seen.push_back(refused.error());
  }
  // A code too long to hand out.
  const std::string ca = read_all(kit.hub_home / "pki" / "ca.pem");
  write_ca(kit, ca + std::string(7000, 'x'));
  kit.hub.on("POST", invite_path, receipt());
  auto over = mint(900);
  ASSERT_FALSE(over.has_value());
  seen.push_back(over.error());

  for (const auto& text : seen) EXPECT_EQ(text.find(token), std::string::npos) << text;
  for (const auto& line : log.messages()) EXPECT_EQ(line.find(token), std::string::npos) << line;
  EXPECT_EQ(err.text().find(token), std::string::npos);
  EXPECT_TRUE(files_holding(kit.home.root(), token).empty());
  // The token is in the code, as the joining device needs it.
  EXPECT_NE(document_of((*good)["joinCode"].get<std::string>()).find(token), std::string::npos);
}

}  // namespace
