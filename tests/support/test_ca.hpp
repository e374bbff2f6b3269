#pragma once
// A certificate authority made at test time, as a pool's own CA is made when the pool is
// created: a fresh key and a self-signed CA certificate in memory, nothing on disk unless a
// test writes the PEM text somewhere. It issues server certificates for the stand-in hub. The
// maker itself is the run-time CA of tools/tls, which the stand-in pool's hub uses too.
//
//   wf::test::TestCa pool_ca;
//   wf::test::FakeHub hub(pool_ca);          // serves a certificate pool_ca issued
//   write_file(dir / "ca.pem", pool_ca.pem());
//   wf::test::TestCa stranger("Another CA"); // a CA the application must not trust

#include <string>

#include "tls/run_time_ca.hpp"

namespace wf::test {

// A certificate and its private key, ready for a TLS server. Copies share the same objects.
using ServerIdentity = tls::ServerIdentity;

// pem() and issue_server() as the run-time CA has them; a failure of OpenSSL throws, failing
// the test's setup.
class TestCa : public tls::RunTimeCa {
 public:
  explicit TestCa(const std::string& common_name = "Wendlefax test pool CA")
      : tls::RunTimeCa(common_name) {}
};

}  // namespace wf::test
