#pragma once
// The stand-in daemon's app gateway: plain HTTP on 127.0.0.1 at a port the system picks,
// announced by a private discovery document ("zelph.app-gateway/1", mode 0600) that names the
// port and a fresh nonce, which the hello echoes. It answers the hello, the connect request
// and its poll, and the Vistrel capabilities, from the shared AppRegistry, and the Vistrel file handoffs
// (HandoffDesk); every other path is refused. One request per connection.
//
//   wf::standin::AppRegistry registry;
//   wf::standin::StandinAppGateway gateway(registry, {.discovery = dir / "app-gateway.json"});
//   gateway.port();  gateway.stop();   // stop (or the destructor) removes the document

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app_registry.hpp"
#include "handoff_desk.hpp"

namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

namespace wf::standin {

struct AppGatewaySettings {
  // Where the discovery document is written (its directory is made 0700 when missing).
  std::filesystem::path discovery;
  // Told one line per answered request: method, path and HTTP status, never a header or body.
  std::function<void(std::string_view line)> log;
  // Asked first with each request; true means it wrote the answer itself (the tests' scripted
  // answers).
  std::function<bool(const httplib::Request&, httplib::Response&)> scripted;
};

// Writes the document {schemaVersion, apiVersion 1, nonce, port, pid} privately (staged and
// renamed). Throws std::runtime_error when it cannot.
void write_discovery(const std::filesystem::path& path, std::uint16_t port, const std::string& nonce);

class StandinAppGateway {
 public:
  // Binds, writes the discovery document and starts serving. Throws std::runtime_error when it
  // cannot bind or write.
  StandinAppGateway(AppRegistry& registry, AppGatewaySettings settings);
  ~StandinAppGateway();
  StandinAppGateway(const StandinAppGateway&) = delete;
  StandinAppGateway& operator=(const StandinAppGateway&) = delete;

  std::uint16_t port() const { return m_port; }
  const std::string& nonce() const { return m_nonce; }
  // The Vistrel file handoffs this gateway keeps (its daemon side answers the owner's verbs).
  HandoffDesk& handoffs() { return m_handoffs; }
  // Stops serving and removes the discovery document.
  void stop();

 private:
  void handle(const httplib::Request& request, httplib::Response& response);
  // The handoff routes under /v1/app/vistrel/handoff/; false when the path is not one.
  bool handle_handoff(const httplib::Request& request, httplib::Response& response);

  AppRegistry& m_registry;
  HandoffDesk m_handoffs;
  AppGatewaySettings m_settings;
  std::string m_nonce;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  std::uint16_t m_port = 0;
  bool m_stopped = false;
};

}  // namespace wf::standin
