#pragma once
// Finding the daemon's app gateway. The gateway announces itself in a private discovery
// document ("zelph.app-gateway/1"); before every request the client reads it afresh, checks
// the file and its directory for privacy and shape, and proves with a hello that the process
// listening on the announced port wrote it (the hello must echo the document's nonce).
// Nothing is kept between operations, so a gateway that restarts elsewhere is found by the
// next one.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "core/programs.hpp"
#include "core/result.hpp"
#include "vistrel/gateway_http.hpp"
#include "vistrel/public_refusal.hpp"

namespace wf::vistrel {

inline constexpr std::string_view discovery_variable = "ZELPH_APP_GATEWAY_DISCOVERY";
inline constexpr std::size_t discovery_max_bytes = 4096;

// Where the discovery document is read: ZELPH_APP_GATEWAY_DISCOVERY when set, valid UTF-8 and
// not empty (used unchanged, even when relative), else app-gateway.json beside the control
// socket. Fails with the control socket path's own error, or "vistrel_app_discovery_invalid"
// when the socket path has no parent directory.
Result<std::filesystem::path> discovery_location(const Programs& programs = Programs::system());

// True for exactly 43 bytes of A-Z, a-z, 0-9, "_" and "-" (the URL-safe base64 alphabet).
bool secret_shape(std::string_view text);

// The discovery checks and the hello: gives "http://127.0.0.1:<port>" or the refusal of the
// first check that failed. The owner the document and its directory must have is the user
// this process runs as (getuid(), the number `id -u` prints).
class GatewayPeer {
 public:
  GatewayPeer(std::filesystem::path discovery, GatewayHttp http, Programs programs)
      : m_discovery(std::move(discovery)), m_http(std::move(http)), m_programs(std::move(programs)) {}

  // The hello goes over the link's connection when a link is given.
  Refusable<std::string> verified_base(GatewayLink* link = nullptr) const;

  // verified_base, then one request with a JSON body and no credential; the answer's body is
  // bounded and decoded as the gateway envelope.
  Refusable<json::Value> verified_json(std::string_view method, std::string_view path,
                                       const json::Value& body) const;

  const GatewayHttp& http() const { return m_http; }
  const std::filesystem::path& discovery() const { return m_discovery; }

 private:
  std::filesystem::path m_discovery;
  GatewayHttp m_http;
  Programs m_programs;
};

}  // namespace wf::vistrel
