#pragma once
// The stand-in pool's hub: an HTTPS server on 127.0.0.1 (a port the system picks) with a
// server certificate of the pool's run-time CA, answering as a pool hub would the two reads
// every machine of a pool makes of it: its readiness ("health/ready", open to anyone), the
// bandwidth probe of the operator interface, and the operator views the page's pool panels
// read (standin_hub_views.hpp), and the owner's guest routes (standin_guests.hpp). Every other
// route of the operator interface is answered 404 with a JSON body saying that the stand-in does
// not serve it. Every route but
// the readiness wants the operator credential as a bearer token and is refused 401 without it.
//
//   wf::standin::StandinHub hub({.pool_id = "…", .credential = "opc_…"}, identity);
//   hub.url();      // "https://127.0.0.1:<port>/"
//   hub.stop();     // or the destructor

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tls/run_time_ca.hpp"

namespace wf::standin {

// The largest probe body the hub sends, whatever is asked: what the application asks at most.
inline constexpr std::uint64_t probe_limit = 64ull * 1024 * 1024;

struct HubSettings {
  std::string pool_id;
  // This machine's node in the pool, listed in the roster; empty for none.
  std::string node_id;
  // The operator credential the hub accepts as bearer token; never logged.
  std::string credential;
  // The pool CA's certificates as PEM, which a join code hands to the joining device.
  std::string ca_pem;
  // Told one line per answered request (method, path and status; never a header).
  std::function<void(std::string_view line)> log;
  // Whether the hub is there yet; empty for always. While it answers false every connection's
  // handshake is refused, as for a machine in no pool, which has no hub to ask.
  std::function<bool()> open;
};

class StandinHub {
 public:
  // Binds 127.0.0.1 on a free port and starts serving. Throws std::runtime_error when the TLS
  // server cannot be built or bound.
  StandinHub(HubSettings settings, const tls::ServerIdentity& identity);
  ~StandinHub();
  StandinHub(const StandinHub&) = delete;
  StandinHub& operator=(const StandinHub&) = delete;

  std::uint16_t port() const { return m_port; }
  // "https://127.0.0.1:<port>/": the hub's URL as the pool hands it to machines, ending in
  // "/" so that request paths follow it directly.
  std::string url() const;

  // Ends answers still streaming and stops the server; waits for its thread.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> m_state;
  std::uint16_t m_port = 0;
};

// A fresh operator credential: "opc_" and 64 hexadecimal digits from the system's random
// source. Throws std::runtime_error when the random source fails.
std::string new_operator_credential();

}  // namespace wf::standin
