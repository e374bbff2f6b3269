#pragma once
// A certificate authority made at test time, as a pool's own CA is made when the pool is
// created: a fresh key and a self-signed CA certificate in memory, nothing on disk unless a
// test writes the PEM text somewhere. It issues server certificates for the stand-in hub.
//
//   wf::test::TestCa pool_ca;
//   wf::test::FakeHub hub(pool_ca);          // serves a certificate pool_ca issued
//   write_file(dir / "ca.pem", pool_ca.pem());
//   wf::test::TestCa stranger("Another CA"); // a CA the application must not trust

#include <memory>
#include <string>
#include <vector>

namespace wf::test {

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

class TestCa {
 public:
  explicit TestCa(const std::string& common_name = "Wendlefax test pool CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The CA certificate as PEM text (one CERTIFICATE block).
  std::string pem() const;

  // A server certificate signed by this CA naming these hosts (subject alternative names);
  // valid from an hour ago for a day. Throws when OpenSSL refuses, failing the test's setup.
  ServerIdentity issue_server(const std::vector<std::string>& dns_names = {"localhost"},
                              const std::vector<std::string>& ip_addresses = {"127.0.0.1"}) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace wf::test
