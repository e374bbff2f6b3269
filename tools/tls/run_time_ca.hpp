#pragma once
// A certificate authority made at run time, as a pool's own CA is made when the pool is
// created: a fresh key and a self-signed CA certificate in memory, nothing on disk unless the
// caller writes the PEM text somewhere. It issues server certificates for the stand-in hubs
// (the tests' fake hub and the stand-in pool's hub), so neither needs a key kept in the tree.
//
//   wf::tls::RunTimeCa pool_ca("Stand-in pool CA");
//   wf::tls::ServerIdentity server = pool_ca.issue_server();   // localhost and 127.0.0.1
//   write(dir / "ca.pem", pool_ca.pem());
//   ... hand server.certificate() and server.private_key() to a TLS server ...

#include <memory>
#include <string>
#include <vector>

namespace wf::tls {

// A certificate and its private key, ready for a TLS server. Copies share the same objects.
class ServerIdentity {
 public:
  struct Impl;
  explicit ServerIdentity(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
  // The X509* and EVP_PKEY* of OpenSSL, typed loosely to keep OpenSSL's headers out of here.
  void* certificate() const;
  void* private_key() const;
  // The certificate as PEM text.
  std::string certificate_pem() const;

 private:
  std::shared_ptr<Impl> m_impl;
};

class RunTimeCa {
 public:
  // Throws std::runtime_error, naming OpenSSL's reason, when OpenSSL refuses a step.
  explicit RunTimeCa(const std::string& common_name);
  ~RunTimeCa();
  RunTimeCa(const RunTimeCa&) = delete;
  RunTimeCa& operator=(const RunTimeCa&) = delete;

  // The CA certificate as PEM text (one CERTIFICATE block).
  std::string pem() const;

  // A server certificate signed by this CA naming these hosts (subject alternative names);
  // valid from an hour ago for a day. Throws std::runtime_error when OpenSSL refuses.
  ServerIdentity issue_server(const std::vector<std::string>& dns_names = {"localhost"},
                              const std::vector<std::string>& ip_addresses = {"127.0.0.1"}) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace wf::tls
