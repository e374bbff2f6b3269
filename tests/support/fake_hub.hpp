#pragma once
// A stand-in for the pool hub: an HTTPS server on 127.0.0.1 (a port the system picks) with a
// server certificate for localhost and 127.0.0.1 issued by a test CA, answering each route as
// the test scripted it, and keeping a log of every request.
//
//   wf::test::TestCa pool_ca;
//   wf::test::FakeHub hub(pool_ca);
//   hub.on("GET", "/health/ready", HubAnswer::json(200, {{"status", "ready"}}));
//   hub.on("GET", "/v1/operator/nodes", HubAnswer::text(200, "not json"));
//   hub.on("GET", "/v1/operator/bandwidth-probe", [](const HubRequestLog& r) { ... });
//   ... point a hub home at hub.url() and run the code under test ...
//   EXPECT_EQ(hub.requests("/v1/operator/nodes").size(), 1u);
//
// Routes are matched on the method and the path without its query. A route without a script
// answers 404 with {"code": "not_found"}. stop() (or the destructor) ends every answer still
// waiting or streaming and stops the server.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.hpp"
#include "support/test_ca.hpp"

namespace wf::test {

struct HubRequestLog {
  std::string method;
  // The path without its query.
  std::string path;
  // The request target exactly as sent: the path and its query.
  std::string target;
  // Every header the client sent, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The values of a header, its name compared without regard to case.
  std::vector<std::string> header_values(std::string_view name) const;
  // A query parameter's value, when the query has it.
  std::optional<std::string> query(std::string_view name) const;
};

class HubAnswer {
 public:
  enum class Body {
    whole,      // the bytes with a Content-Length
    chunked,    // the bytes in chunks, without a length
    truncated,  // a Content-Length larger than the bytes sent, then the connection closes
    endless,    // chunks of filler until the client leaves (or a gibibyte has gone)
    pieces,     // each piece its own chunk, written apart from the next
  };

  // The value's compact text, content type application/json.
  static HubAnswer json(int status, const json::Value& body);
  // The text as it stands, with this content type.
  static HubAnswer text(int status, std::string body, std::string content_type = "text/plain");
  // No body at all.
  static HubAnswer empty(int status);
  // A JSON string whose text (quotes included) is exactly `bytes` long.
  static HubAnswer sized_json(int status, std::size_t bytes);
  // `bytes` bytes of filler.
  static HubAnswer filler(int status, std::size_t bytes);
  // A redirect: the status, a Location header and a JSON body.
  static HubAnswer redirect(int status, std::string location, const json::Value& body);
  // Filler sent chunked until the client goes away.
  static HubAnswer endless(int status);
  // The pieces in order, each written as its own chunk with a short pause before the next,
  // so that a reader meets them apart (an event stream cut at awkward places, for example).
  static HubAnswer pieces(int status, std::vector<std::string> pieces,
                          std::string content_type = "text/event-stream");

  // The same body sent chunked, without a length.
  HubAnswer& chunked();
  // Declares `declared` bytes but sends only the body's bytes, then closes the connection.
  HubAnswer& truncated(std::size_t declared);
  HubAnswer& header(std::string name, std::string value);
  // Waits this long before answering at all.
  HubAnswer& after(std::chrono::milliseconds delay);
  // Sends the status and headers, then waits this long before the first byte of the body
  // (chunked and endless bodies only).
  HubAnswer& stall_body(std::chrono::milliseconds delay);

  int status() const { return m_status; }
  const std::string& body() const { return m_body; }
  const std::string& content_type() const { return m_content_type; }
  Body body_kind() const { return m_kind; }
  std::size_t declared() const { return m_declared; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return m_headers; }
  const std::vector<std::string>& body_pieces() const { return m_pieces; }
  std::chrono::milliseconds delay() const { return m_delay; }
  std::chrono::milliseconds body_stall() const { return m_body_stall; }

 private:
  int m_status = 200;
  std::string m_body;
  std::string m_content_type = "application/json";
  Body m_kind = Body::whole;
  std::size_t m_declared = 0;
  std::vector<std::pair<std::string, std::string>> m_headers;
  std::vector<std::string> m_pieces;
  std::chrono::milliseconds m_delay{0};
  std::chrono::milliseconds m_body_stall{0};
};

class FakeHub {
 public:
  using Responder = std::function<HubAnswer(const HubRequestLog&)>;

  // Serves a certificate for localhost and 127.0.0.1 issued by `issuer`.
  explicit FakeHub(const TestCa& issuer);
  // Serves the given certificate (for example one naming other hosts).
  explicit FakeHub(const ServerIdentity& identity);
  ~FakeHub();
  FakeHub(const FakeHub&) = delete;
  FakeHub& operator=(const FakeHub&) = delete;

  std::uint16_t port() const { return m_port; }
  // "https://localhost:<port>/": a working request base.
  std::string url() const;
  // "https://127.0.0.1:<port>/".
  std::string ip_url() const;

  FakeHub& on(const std::string& method, const std::string& path, HubAnswer answer);
  FakeHub& on(const std::string& method, const std::string& path, Responder responder);
  // Requests of the route get these answers one after the other; the last one repeats.
  FakeHub& on_sequence(const std::string& method, const std::string& path,
                       std::vector<HubAnswer> answers);
  // The answer for routes without a script.
  FakeHub& otherwise(HubAnswer answer);

  std::vector<HubRequestLog> requests() const;
  // The requests of one path (any method).
  std::vector<HubRequestLog> requests(std::string_view path) const;
  // Body bytes written so far by endless answers.
  std::uint64_t endless_bytes_sent() const;

  void stop();

 private:
  struct State;
  void start(const ServerIdentity& identity);
  std::shared_ptr<State> m_state;
  std::uint16_t m_port = 0;
};

}  // namespace wf::test
