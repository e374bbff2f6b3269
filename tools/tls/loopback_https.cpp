#include "tls/loopback_https.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace wf::tls {
namespace {

// Refuses the handshake at the client's hello while the gate is shut.
int gate_hello(SSL* /*ssl*/, int* alert, void* arg) {
  const auto& gate = *static_cast<const LoopbackHttps::Gate*>(arg);
  if (gate()) return SSL_CLIENT_HELLO_SUCCESS;
  *alert = SSL_AD_HANDSHAKE_FAILURE;
  return SSL_CLIENT_HELLO_ERROR;
}

}  // namespace

LoopbackHttps::LoopbackHttps(const ServerIdentity& identity, Handler handler, const char* name,
                             Gate gate) {
  m_server = std::make_unique<httplib::SSLServer>(
      static_cast<X509*>(identity.certificate()), static_cast<EVP_PKEY*>(identity.private_key()));
  if (!m_server->is_valid()) {
    throw std::runtime_error(std::string(name) + ": the TLS server is not valid");
  }
  if (gate) {
    m_gate = std::make_unique<Gate>(std::move(gate));
    SSL_CTX_set_client_hello_cb(m_server->ssl_context(), gate_hello, m_gate.get());
  }
  m_server->set_keep_alive_max_count(1);
  auto serve = [handler = std::move(handler)](const httplib::Request& req,
                                               httplib::Response& res) { handler(req, res); };
  m_server->Get(".*", serve);
  m_server->Post(".*", serve);
  m_server->Put(".*", serve);
  m_server->Delete(".*", serve);
  m_server->Patch(".*", serve);
  m_server->Options(".*", serve);
  const int port = m_server->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error(std::string(name) + ": could not bind 127.0.0.1");
  m_port = static_cast<std::uint16_t>(port);
  m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
  // stop() ends only a server that already runs, so the server is not handed out before it
  // does; connections made meanwhile wait in the listening socket's queue anyway.
  for (int i = 0; i < 5000 && !m_server->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LoopbackHttps::~LoopbackHttps() { stop(); }

void LoopbackHttps::stop() {
  if (!m_server) return;
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
  m_server.reset();
}

}  // namespace wf::tls
