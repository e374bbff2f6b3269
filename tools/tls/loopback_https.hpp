#pragma once
// An HTTPS server on 127.0.0.1, at a port the system picks, that hands every request (any
// method, any path) to one handler on a thread of its own: the stand-in pool's hub and the
// tests' fake hub are both one of these with their own routes.
//
//   wf::tls::LoopbackHttps server(identity, [](const httplib::Request& q, httplib::Response& r) {…});
//   server.port();   // where it listens
//   server.stop();   // or the destructor; answers under way end first
//
// One request per connection: the application builds a connection per request, and a
// connection kept alive would hold stop() up for the keep-alive time.
//
// A server given a gate is there only while the gate answers true: until then every TLS
// handshake is refused, so a client finds no server to talk to (and no request is handled).

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "tls/run_time_ca.hpp"

namespace httplib {
struct Request;
struct Response;
class SSLServer;
}  // namespace httplib

namespace wf::tls {

class LoopbackHttps {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  using Gate = std::function<bool()>;

  // Serves with the identity's certificate and key; throws std::runtime_error, its text
  // beginning with `name`, when the server cannot be built or bound.
  LoopbackHttps(const ServerIdentity& identity, Handler handler, const char* name, Gate gate = {});
  ~LoopbackHttps();
  LoopbackHttps(const LoopbackHttps&) = delete;
  LoopbackHttps& operator=(const LoopbackHttps&) = delete;

  std::uint16_t port() const { return m_port; }
  void stop();

 private:
  std::unique_ptr<Gate> m_gate;  // read by the handshakes, so it outlives the server
  std::unique_ptr<httplib::SSLServer> m_server;
  std::thread m_thread;
  std::uint16_t m_port = 0;
};

}  // namespace wf::tls
