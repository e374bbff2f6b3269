#pragma once
// The HTTPS clients of the pool hub. A hub's certificate is issued by the pool's own CA, so a
// client trusts exactly the certificates of the pool CA file and nothing else: no system
// store, no built-in roots. It speaks https only, TLS 1.2 or newer, follows no redirect, takes
// proxies from the environment as libcurl does, and enforces every byte bound while the body
// streams in, so an oversize answer never sits whole in memory.
//
// A client lives for one request (or one fixed sequence of them): it is built from the CA
// file, used and dropped, so the CA file is read again for every request.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "hub/secret_text.hpp"

namespace wf::hub {

// The HTTP client's own account of a failure: its description, then the underlying causes
// from the nearest outwards.
struct TransportError {
  std::string description;
  std::vector<std::string> causes;
};

// The description followed by each cause as " (cause)".
std::string transport_error_text(const TransportError& error);

// "the hub at {url} is unreachable: {description}", each cause in parentheses after it.
std::string unreachable(std::string_view url, const TransportError& error);

// How an exchange failed. The caller words each kind its own way.
enum class HubFailureKind {
  // Nothing came back: the URL was refused, the connection or the TLS handshake failed, or a
  // time-out struck before the answer's status and headers arrived.
  no_answer,
  // The status and headers arrived, then reading the body failed.
  body_failed,
  // The body grew past the caller's bound; reading stopped there.
  over_limit,
};

struct HubFailure {
  HubFailureKind kind;
  TransportError error;
  // The answer's status when one arrived (body_failed, over_limit), else 0.
  std::uint16_t status = 0;
};

template <class T>
using HubResult = std::expected<T, HubFailure>;

struct HubRequest {
  std::string method = "GET";
  std::string url;
  // Sent as "Authorization: Bearer <credential>" when given, and nowhere else.
  const SecretText* bearer = nullptr;
  // Sent as the body with the content type application/json when given.
  std::optional<std::string> json_body;
  // Further headers, name and value; a value with a control character refuses the request.
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent as the Accept header when given.
  std::optional<std::string> accept;
  // A stop asked for here ends the exchange within about a second, waiting or streaming; the
  // exchange then fails as no_answer or body_failed.
  std::stop_token cancel;
};

struct HubReply {
  std::uint16_t status = 0;
  std::string body;
};

// Called with the answer's status and each piece of the body as it arrives; false ends the
// transfer there.
using BodySink = std::function<bool(std::uint16_t status, std::string_view bytes)>;

class HubClient {
 public:
  struct Limits {
    std::chrono::milliseconds connect{10'000};
    // The whole exchange: connecting, sending and reading the entire answer.
    std::optional<std::chrono::milliseconds> whole_request;
    // The longest stretch without a byte of the answer (waiting for its status included).
    std::optional<std::chrono::seconds> idle;
  };

  // A client trusting exactly the certificates of the CA file (read through the 1 MiB bound),
  // with these limits. `failure_text` is what a client the TLS layer cannot build answers.
  static Result<HubClient> from_ca_file(const std::filesystem::path& ca_path, Limits limits,
                                        std::string_view failure_text);

  HubClient(HubClient&&) noexcept;
  HubClient& operator=(HubClient&&) noexcept;
  ~HubClient();

  // Sends the request and collects the whole body; a body longer than `limit` bytes is
  // refused (over_limit) as soon as more than that has arrived. Exactly `limit` passes.
  HubResult<HubReply> fetch(const HubRequest& request, std::size_t limit);

  // Sends the request and hands the body to `sink` as it arrives. Answers the status; a sink
  // that ends the transfer early makes no failure.
  HubResult<std::uint16_t> stream(const HubRequest& request, const BodySink& sink);

  const Limits& limits() const { return m_limits; }

 private:
  struct Handle;
  HubClient(std::unique_ptr<Handle> handle, Limits limits);
  HubResult<std::uint16_t> perform(const HubRequest& request, const BodySink& sink,
                                   std::optional<std::size_t> declared_limit);

  std::unique_ptr<Handle> m_handle;
  Limits m_limits;
};

// For ordinary requests: 10 s to connect, 30 s for the whole request.
Result<HubClient> hub_client(const std::filesystem::path& ca_path);

// For long streams: 10 s to connect, no whole-request limit, 600 s without a byte at most.
Result<HubClient> hub_stream_client(const std::filesystem::path& ca_path);

// The DER bytes of every CERTIFICATE block of a PEM text; other blocks and text between
// blocks are skipped. Refuses a block that cannot be decoded ("the pool CA file is not a PEM
// certificate bundle") and a text without certificates ("the pool CA file contains no
// certificates").
Result<std::vector<std::string>> pem_certificates(std::string_view pem);

}  // namespace wf::hub
