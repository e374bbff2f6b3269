/*
 * Builds requests for the configured daemon and hands back its answer or the exchange's error
 * unchanged; the digest is the one argument checked here.
 */
#include "agent/plain_asks.hpp"

#include <algorithm>

namespace wf::agent {

Result<json::Value> ask_plain(const PlainVerb& plain, const DaemonLink& link) {
  return link.configured(control_request(plain.verb), plain.receive_timeout);
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

Result<json::Value> diagnostics_send(std::string_view sha256, const DaemonLink& link) {
  // Checked before the request is built, so a digest of 63 digits costs no exchange.
  if (!is_sha256_hex(sha256)) return fail(std::string(diagnostics_confirmation_refusal));
  json::Value request = control_request("diagnostics-send");
  // The view is copied into a string, so the request does not depend on the caller's buffer.
  request["diagnostics"] = json::Value{{"reportSha256", std::string(sha256)}};
  return link.configured(std::move(request), Timeout::secs(20));
}

Result<json::Value> diagnostics_discard(const DaemonLink& link) {
  json::Value request = control_request("diagnostics-discard");
  request["diagnostics"] = json::Value{{"includeSent", false}};
  return link.configured(std::move(request), Timeout::secs(5));
}

}  // namespace wf::agent
