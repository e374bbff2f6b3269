// The discovery document and the hello against the fake gateway over real files and sockets:
// every mutation of the document, its file or its directory refused with its own words, the
// hello's nonce and version, and the gateway's answer bound with and without a length.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "gateway_client_kit.hpp"
#include "vistrel/gateway_discovery.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;
using wf::test::GatewayKit;
using wf::test::ScriptedGatewayAnswer;
using wf::vistrel::GatewayHttp;
using wf::vistrel::GatewayPeer;

// Shared by five rows below: the two file modes, the two folder modes and the second hard link are
// refused in the same words.
constexpr const char* not_private = "the discovery file or run directory is not private to this user";

// Each call builds a new peer with its own HTTP client, so a second call within one test cannot
// reuse what an earlier peer had verified.
GatewayPeer peer_at(fs::path discovery) {
  return GatewayPeer(std::move(discovery), *GatewayHttp::make(), wf::Programs::system());
}

void write_text(const fs::path& path, const std::string& text) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its mode is set. The mode matters because a newly created file takes its bits from
  // the umask, and a group or world bit would get the document refused as not private.
  std::ofstream(path, std::ios::trunc) << text;
  ::chmod(path.c_str(), 0600);
}

// The intact document that the rows below alter one field at a time. Nonce and port come from the
// kit's running gateway, so that an unaltered copy can pass the hello; the pid is a fixed number.
Value document(const GatewayKit& kit) {
  return {{"schemaVersion", "zelph.app-gateway/1"}, {"apiVersion", 1},
          {"nonce", kit.gateway->nonce()}, {"port", kit.gateway->port()}, {"pid", 4242}};
}

// One way to spoil an intact setup. The function changes the kit's files on disk and returns the
// path to try, which need not be the original one. A message of nothing is an expectation too: the
// refusal must then carry no message at all.
struct Mutation {
  const char* name;
  std::function<fs::path(GatewayKit&)> apply;  // gives the discovery path to use
  std::string code;
  std::optional<std::string> message;
};

TEST(GatewayDiscovery, AnIntactDocumentAndItsHelloGiveTheBase) {
  GatewayKit kit;
  auto base = peer_at(kit.gateway->discovery()).verified_base();
  ASSERT_TRUE(base) << base.error().code;
  EXPECT_EQ(*base, kit.gateway->base());
  // Exactly one hello shows that the base was returned after asking the gateway, not from the
  // document alone.
  ASSERT_EQ(kit.gateway->requests("/v1/app/hello").size(), 1u);
}

TEST(GatewayDiscovery, EveryMutationIsRefusedWithItsOwnWords) {
  // The mode rows each set a single read or execute bit beyond the owner's, for example 0640 or
  // 0701, so a check that looks at only the group or only the others fails one of them.
  const std::vector<Mutation> mutations = {
      {"a relative path", [](GatewayKit&) { return fs::path("run-zelph/app-gateway.json"); },
       "app_gateway_discovery_invalid", "the discovery path is not absolute"},
      {"a file readable by the group",
       [](GatewayKit& k) { ::chmod(k.gateway->discovery().c_str(), 0640); return k.gateway->discovery(); },
       "app_gateway_discovery_invalid", not_private},
      {"a file readable by the world",
       [](GatewayKit& k) { ::chmod(k.gateway->discovery().c_str(), 0604); return k.gateway->discovery(); },
       "app_gateway_discovery_invalid", not_private},
      {"a folder open to the group",
       [](GatewayKit& k) { ::chmod(k.run_dir.c_str(), 0750); return k.gateway->discovery(); },
       "app_gateway_discovery_invalid", not_private},
      {"a folder open to the world",
       [](GatewayKit& k) { ::chmod(k.run_dir.c_str(), 0701); return k.gateway->discovery(); },
       "app_gateway_discovery_invalid", not_private},
      {"a symbolic link to the document",
       [](GatewayKit& k) {
         // The link sits in the same private directory and leads to the intact document, so the
         // link itself is the sole reason for refusal. A link in the directory part of the path is
         // accepted in a later test.
         const fs::path link = k.run_dir / "linked.json";
         fs::create_symlink(k.gateway->discovery(), link);
         return link;
       },
       "app_gateway_discovery_invalid", "the discovery path traverses a link"},
      {"a second hard link",
       [](GatewayKit& k) {
         // Path, mode and content stay as they were; only the file's link count rises to two.
         fs::create_hard_link(k.gateway->discovery(), k.run_dir / "second.json");
         return k.gateway->discovery();
       },
       "app_gateway_discovery_invalid", not_private},
      {"one byte over the bound",
       [](GatewayKit& k) {
         // 4097 bytes are refused here and 4096 are accepted in a later test, which pins the bound
         // from both sides.
         write_text(k.gateway->discovery(),
                    wf::test::padded_json(wf::json::compact(document(k)), 4097));
         return k.gateway->discovery();
       },
       "app_gateway_discovery_invalid", "the discovery is not a bounded regular file"},
      {"an extra key",
       [](GatewayKit& k) {
         Value doc = document(k);
         // The known keys stay intact, so this row holds the reader to an exact set of keys rather
         // than to a minimum.
         doc["extra"] = true;
         write_text(k.gateway->discovery(), wf::json::compact(doc));
         return k.gateway->discovery();
       },
       "app_gateway_discovery_invalid", std::nullopt},
      {"a nonce of 44 characters",
       [](GatewayKit& k) {
         Value doc = document(k);
         doc["nonce"] = k.gateway->nonce() + "A";
         write_text(k.gateway->discovery(), wf::json::compact(doc));
         return k.gateway->discovery();
       },
       "app_gateway_discovery_invalid", std::nullopt},
      {"a nonce holding +",
       [](GatewayKit& k) {
         Value doc = document(k);
         // Replacing the first character keeps the length, so this row tests the alphabet, while
         // the row before it tests the length.
         doc["nonce"] = "+" + k.gateway->nonce().substr(1);
         write_text(k.gateway->discovery(), wf::json::compact(doc));
         return k.gateway->discovery();
       },
       "app_gateway_discovery_invalid", std::nullopt},
      {"port 0",
       [](GatewayKit& k) {
         Value doc = document(k);
         // Zero is a proper JSON integer but no port one can connect to, so checking the type
         // alone would let it pass.
         doc["port"] = 0;
         write_text(k.gateway->discovery(), wf::json::compact(doc));
         return k.gateway->discovery();
       },
       "app_gateway_discovery_invalid", std::nullopt},
      {"apiVersion 2",
       [](GatewayKit& k) {
         Value doc = document(k);
         // The schemaVersion still names version 1, so the two version fields have to be checked
         // separately.
         doc["apiVersion"] = 2;
         write_text(k.gateway->discovery(), wf::json::compact(doc));
         return k.gateway->discovery();
       },
       "app_gateway_discovery_invalid", std::nullopt},
      {"no document",
       [](GatewayKit& k) { fs::remove(k.gateway->discovery()); return k.gateway->discovery(); },
       "app_gateway_not_running", "the discovery file is absent"},
      {"no run directory",
       [](GatewayKit& k) { return k.home.root() / "gone" / "app-gateway.json"; },
       "app_gateway_not_running", "the private run directory is absent"},
  };
  for (const Mutation& mutation : mutations) {
    // A new kit for each row keeps changed modes, extra links and removed files from reaching the
    // next one.
    GatewayKit kit;
    const fs::path discovery = mutation.apply(kit);
    auto base = peer_at(discovery).verified_base();
    ASSERT_FALSE(base) << mutation.name;
    EXPECT_EQ(base.error().code, mutation.code) << mutation.name;
    // Compared as optionals: where the row expects nothing, a refusal with any message fails.
    EXPECT_EQ(base.error().message, mutation.message) << mutation.name;
    // A refused document never leads to the hello.
    EXPECT_TRUE(kit.gateway->requests("/v1/app/hello").empty()) << mutation.name;
  }
}

TEST(GatewayDiscovery, ADocumentOfExactlyTheBoundAndARunDirectoryBehindALinkAreAccepted) {
  GatewayKit kit;
  write_text(kit.gateway->discovery(),
             wf::test::padded_json(wf::json::compact(document(kit)), 4096));
  const fs::path linked_dir = kit.home.root() / "run-link";
  // The link stands outside the run directory and replaces only the directory part of the path;
  // the last component is still a regular file. That is what separates this case from the refused
  // link to the document.
  fs::create_directory_symlink(kit.run_dir, linked_dir);
  auto base = peer_at(linked_dir / "app-gateway.json").verified_base();
  ASSERT_TRUE(base) << base.error().code;
  EXPECT_EQ(*base, kit.gateway->base());
}

TEST(GatewayDiscovery, TheHelloMustEchoTheNonceAsVersionOne) {
  struct Case {
    const char* name;
    ScriptedGatewayAnswer hello;
    std::string code;
  };
  GatewayKit probe;
  // The rows are functions because a body has to echo the nonce of a kit that is created only
  // inside the loop.
  const std::vector<std::pair<const char*, std::function<ScriptedGatewayAnswer(const std::string&)>>>
      cases = {
          {"another nonce",
           [](const std::string&) {
             return ScriptedGatewayAnswer{.body = R"({"schemaVersion":"zelph.app-gateway/1","status":"ok","apiVersion":1,"nonce":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})"};
           }},
          {"apiVersion 1.0",
           [](const std::string& nonce) {
             // 1.0 equals 1 as a number, so this is refused only if the JSON type is checked along
             // with the value.
             return ScriptedGatewayAnswer{.body = R"({"schemaVersion":"zelph.app-gateway/1","status":"ok","apiVersion":1.0,"nonce":")" + nonce + "\"}"};
           }},
          {"apiVersion as text",
           [](const std::string& nonce) {
             return ScriptedGatewayAnswer{.body = R"({"schemaVersion":"zelph.app-gateway/1","status":"ok","apiVersion":"1","nonce":")" + nonce + "\"}"};
           }},
      };
  for (const auto& [name, make] : cases) {
    GatewayKit kit;
    // The scripted answer stands in for the fake's own hello, while the document on disk remains
    // intact; a failure can then only come from the hello.
    kit.gateway->script("GET", "/v1/app/hello", make(kit.gateway->nonce()));
    auto base = peer_at(kit.gateway->discovery()).verified_base();
    ASSERT_FALSE(base) << name;
    EXPECT_EQ(base.error().code, "app_gateway_nonce_mismatch") << name;
    EXPECT_FALSE(base.error().message) << name;
  }
  // A refused hello gives its code; an "ok" under 503 is not an answer.
  GatewayKit kit;
  kit.gateway->script("GET", "/v1/app/hello",
                      {.status = 503, .body = R"({"schemaVersion":"zelph.app-gateway/1","status":"refused","code":"app_gateway_busy"})"});
  EXPECT_EQ(peer_at(kit.gateway->discovery()).verified_base().error().code, "app_gateway_busy");
  // Nonce and version are both right here, so the 503 alone turns the answer into an invalid one.
  kit.gateway->script("GET", "/v1/app/hello",
                      {.status = 503, .body = R"({"schemaVersion":"zelph.app-gateway/1","status":"ok","apiVersion":1,"nonce":")" + kit.gateway->nonce() + "\"}"});
  EXPECT_EQ(peer_at(kit.gateway->discovery()).verified_base().error().code,
            "app_gateway_response_invalid");
}

TEST(GatewayDiscovery, AValidDocumentWithNothingListeningIsUnreachable) {
  GatewayKit kit;
  // Taken before the stop, while the document is still there to be replaced and the gateway still
  // holds the port it names.
  const std::string text = wf::json::compact(document(kit));
  kit.gateway->stop();  // removes the document; put it back as a gateway that died would leave it
  // Without the document the result would be app_gateway_not_running, as in the row without one,
  // and no connection would be tried.
  write_text(kit.gateway->discovery(), text);
  auto base = peer_at(kit.gateway->discovery()).verified_base();
  ASSERT_FALSE(base);
  EXPECT_EQ(base.error().code, "app_gateway_unreachable");
}

TEST(GatewayAnswers, TheBoundHoldsWithAndWithoutALengthAndADropIsUnreachable) {
  GatewayKit kit;
  const std::string ok = R"({"schemaVersion":"zelph.app-gateway/1","status":"ok"})";
  struct Case {
    const char* name;
    ScriptedGatewayAnswer answer;
    std::optional<std::string> code;  // nothing: read whole
  };
  // The bound is 262144 bytes, or 256 KiB. An announced length can be judged from the header,
  // whereas a chunked body shows its size only as it arrives, so both forms are tried at the bound
  // and one byte past it. The dropped bodies are far below the bound, 1000 of 4000 bytes and 20000
  // of 40000, so that a cut transfer is not mistaken for a large or a complete one.
  const std::vector<Case> cases = {
      {"exactly the bound, announced", {.body = wf::test::padded_json(ok, 262144)}, std::nullopt},
      {"one byte over, announced",
       {.body = wf::test::padded_json(ok, 262145)}, "app_gateway_response_too_large"},
      {"exactly the bound, chunked",
       {.body = wf::test::padded_json(ok, 262144), .announce_length = false}, std::nullopt},
      {"one byte over, chunked",
       {.body = wf::test::padded_json(ok, 262145), .announce_length = false},
       "app_gateway_response_too_large"},
      {"dropped mid-body, announced",
       {.body = wf::test::padded_json(ok, 4000), .drop_after = 1000}, "app_gateway_unreachable"},
      {"dropped mid-body, chunked",
       {.body = wf::test::padded_json(ok, 40000), .announce_length = false, .drop_after = 20000},
       "app_gateway_unreachable"},
  };
  // One client serves all the rows, so a transfer that was refused or dropped must not spoil the
  // next.
  auto http = GatewayHttp::make();
  ASSERT_TRUE(http);
  for (const Case& c : cases) {
    kit.gateway->script("GET", "/probe", c.answer);
    auto answer = http->send({.method = "GET", .url = kit.gateway->base() + "/probe"});
    if (c.code) {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error().code, *c.code) << c.name;
    } else {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error().code;
      // Both accepted rows carry exactly the bound, so this also shows that nothing was cut off.
      EXPECT_EQ(answer->body.size(), 262144u) << c.name;
      EXPECT_TRUE(wf::vistrel::decode_gateway(answer->status, answer->body)) << c.name;
    }
  }
}

// A peer on 127.0.0.1 that answers each connection with one head written as given, then closes.
class RawHeadPeer {
 public:
  // The port is left at zero, so the kernel picks a free one, which is read back below. Listening
  // starts here and not in the thread: a client may connect before accept is called and simply
  // waits in the backlog.
  RawHeadPeer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(m_listener, 8), 0);
    socklen_t size = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
  }
  // The shutdown wakes a thread still blocked in accept, which then gets an error and returns.
  // Without it the join could wait forever when no client came.
  ~RawHeadPeer() {
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    if (m_serving.joinable()) m_serving.join();
  }
  // Answers the next connection with these bytes after reading its request head.
  void answer_next(std::string bytes) {
    // Assigning to a thread that is still joinable ends the process, so the previous answer is
    // waited for first. That wait lasts until the earlier client has closed its connection.
    if (m_serving.joinable()) m_serving.join();
    m_serving = std::thread([this, bytes = std::move(bytes)] {
      const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      std::string head;
      char buffer[1024];
      // The whole text gathered so far is searched each time, because the blank line that ends the
      // head may be split between two reads.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(peer, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      (void)::write(peer, bytes.data(), bytes.size());
      ::shutdown(peer, SHUT_WR);
      // Reads on until the client closes. Closing at once with unread input could reset the
      // connection and cost the client the answer it has not read yet.
      while (::read(peer, buffer, sizeof buffer) > 0) {
      }
      ::close(peer);
    });
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/probe"; }

 private:
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::thread m_serving;
};

// Status lines that libcurl reads a number out of although no HTTP status stands there: the
// gateway has not answered, whatever number comes out.
TEST(GatewayAnswers, AStatusOutsideHttpsRangeIsNoAnswer) {
  RawHeadPeer peer;
  const std::string ok = R"({"schemaVersion":"zelph.app-gateway/1","status":"ok"})";
  // Only the status line varies; the headers and the body form a valid "ok" answer, so a failure
  // can be put down to the status line.
  const auto head = [&](const std::string& status_line) {
    return status_line + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(ok.size()) + "\r\nConnection: close\r\n\r\n" + ok;
  };
  struct Case {
    const char* status_line;
    std::optional<std::uint16_t> status;  // nothing: unreachable
  };
  // 200 and 599 are accepted, 600 and 099 are not, which fixes the upper edge exactly. The line
  // with 1000 has one digit too many: reading just its first three would give a plausible 100.
  const Case cases[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.1 599 Odd", 599},
      {"HTTP/22", std::nullopt},  // read as 2
      {"HTTP/2 1000", std::nullopt},
      {"HTTP/1.1 600 Past", std::nullopt},
      {"HTTP/1.1 099 Small", std::nullopt},
  };
  // Declared after the peer and so destroyed before it: a connection the client still holds is
  // closed first, which lets the peer's thread finish and be joined.
  auto http = GatewayHttp::make();
  ASSERT_TRUE(http);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status_line);
    // Has to come before the send, since nothing accepts the connection until an answer has been
    // set up.
    peer.answer_next(head(c.status_line));
    auto answer = http->send({.method = "GET", .url = peer.url()});
    if (c.status) {
      ASSERT_TRUE(answer) << answer.error().code;
      EXPECT_EQ(answer->status, *c.status);
    } else {
      ASSERT_FALSE(answer) << answer->status;
      EXPECT_EQ(answer.error().code, "app_gateway_unreachable");
    }
  }
}

}  // namespace
