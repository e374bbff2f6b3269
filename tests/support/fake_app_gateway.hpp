#pragma once
// A stand-in for the agent daemon's app gateway: plain HTTP on 127.0.0.1 at a port the system
// picks, with its private discovery document written where the test says, answering the
// hello, connect, poll and capabilities from the stand-in app registry (the same registry the
// test's fake daemon answers "status", "app-approve", "app-deny" and "app-revoke" from).
//
//   wf::test::FakeAppGateway gateway(run_dir / "app-gateway.json");
//   gateway.registry().approve(id);                      // the owner approves
//   gateway.script("GET", "/v1/app/hello", {.status = 200, .body = "…"});   // a scripted answer
//   gateway.log();                                       // "METHOD path status" lines
//
// Scripted answers can leave out the Content-Length (chunked) and drop the connection after
// some bytes of the body. stop() (or the destructor) stops serving and removes the document.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_registry.hpp"
#include "handoff_desk.hpp"

namespace wf::test {

struct ScriptedGatewayAnswer {
  std::uint16_t status = 200;
  std::string body;
  // false: the body is sent chunked, without a Content-Length.
  bool announce_length = true;
  // Closes the connection after this many bytes of the body.
  std::optional<std::size_t> drop_after;
  // Waits this long before answering.
  std::chrono::milliseconds delay{0};
};

struct GatewayRequestSeen {
  std::string method;
  std::string path;
  // Whether an Authorization header came, and whether its value was "Bearer " + this text.
  std::optional<std::string> bearer;
  std::string body;
  // The request target with its query ("/path?offset=0").
  std::string target;
  // The client's port: requests with the same one came over the same connection.
  int peer_port = 0;
};

class FakeAppGateway {
 public:
  explicit FakeAppGateway(std::filesystem::path discovery);
  ~FakeAppGateway();
  FakeAppGateway(const FakeAppGateway&) = delete;
  FakeAppGateway& operator=(const FakeAppGateway&) = delete;

  standin::AppRegistry& registry();
  standin::HandoffDesk& handoffs();
  std::uint16_t port() const;
  std::string base() const;
  const std::string& nonce() const;
  const std::filesystem::path& discovery() const { return m_discovery; }

  // Every later request of this method and path gets this answer, until cleared.
  void script(const std::string& method, const std::string& path, ScriptedGatewayAnswer answer);
  void clear_scripts();

  std::vector<std::string> log() const;
  std::vector<GatewayRequestSeen> requests() const;
  std::vector<GatewayRequestSeen> requests(const std::string& path) const;

  void stop();

 private:
  struct State;
  std::filesystem::path m_discovery;
  std::shared_ptr<State> m_state;
};

// A text of exactly `size` bytes: the JSON value's compact text padded with spaces.
std::string padded_json(const std::string& json_text, std::size_t size);

}  // namespace wf::test
