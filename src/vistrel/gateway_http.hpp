#pragma once
// The HTTP client of the daemon's app gateway on the loopback interface: plain HTTP, no proxy
// (neither a configured one nor one the environment names), no redirects followed, 5 s to
// connect and, unless a request says otherwise, 5 s for the whole exchange. Every answer body
// is read through the gateway bound while it arrives: an answer announced as larger is
// refused before its body is read, and one that grows past the bound is dropped there.
//
// The client owns the protocol, the time-outs and the bounds; the base URL comes with each
// request from the caller (who verified it against the discovery document), so the same
// client serves every exchange with one gateway peer. It keeps no connection between
// requests and may be used from any number of threads at once; an operation of many requests
// (an upload: its hellos and chunks) lends it a GatewayLink, whose one connection is kept
// open from request to request.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "vistrel/public_refusal.hpp"

namespace wf::vistrel {

struct GatewayRequest {
  std::string method = "GET";
  std::string url;
  // Sent as "Authorization: Bearer <token>" when given.
  std::optional<std::string> bearer;
  // Sent with the content type application/json when given.
  std::optional<std::string> json_body;
  // Otherwise sent with the content type application/octet-stream when given.
  std::optional<std::string> bytes_body;
  // Replaces the client's whole-request limit for this request.
  std::optional<std::chrono::milliseconds> whole_request;
};

struct GatewayAnswer {
  std::uint16_t status = 0;
  std::string body;
};

// One kept-open connection to the gateway for the requests of one operation, one request at a
// time. Only the connection is kept: every request still names its own URL and credential,
// and a request to another port opens a connection of its own. Closed when the link ends.
class GatewayLink {
 public:
  GatewayLink();
  ~GatewayLink();
  GatewayLink(const GatewayLink&) = delete;
  GatewayLink& operator=(const GatewayLink&) = delete;

 private:
  friend class GatewayHttp;
  // The libcurl easy handle (CURL is void); null when none could be made.
  void* m_handle = nullptr;
};

class GatewayHttp {
 public:
  struct Limits {
    std::chrono::milliseconds connect{5'000};
    std::chrono::milliseconds whole_request{5'000};
    std::size_t answer_limit = gateway_answer_limit;
  };

  // Fails with "vistrel_app_http_unavailable" when the HTTP layer cannot be set up.
  static Result<GatewayHttp> make(Limits limits);
  static Result<GatewayHttp> make() { return make(Limits{}); }

  // One exchange. No answer head (refused connection, time-out, any transport failure before
  // the status line and headers, a status outside 100-599) and a failure while the body is
  // read give
  // "app_gateway_unreachable"; a body over the bound gives "app_gateway_response_too_large".
  // With a link, the exchange goes over the link's connection when it is still open.
  Refusable<GatewayAnswer> send(const GatewayRequest& request, GatewayLink* link = nullptr) const;

  const Limits& limits() const { return m_limits; }

 private:
  explicit GatewayHttp(Limits limits) : m_limits(limits) {}
  Limits m_limits;
};

}  // namespace wf::vistrel
