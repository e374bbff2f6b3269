/*
 * Mints a join code: asks the hub for an invitation, packs its token with the hub's URL, CA and
 * pool id into a JSON document, and encodes that as one line. join_code_new makes its local checks
 * first, because the POST creates an invitation at the hub that a later local failure would leave
 * unused. After the POST, wipe_texts and wipe_string overwrite working copies of the token once
 * they have been used.
 */
#include "hub/join_code.hpp"

#include <exception>
#include <string>
#include <utility>

#include "core/utf8_text.hpp"
#include "core/encoding.hpp"
#include "hub/hub_requests.hpp"
#include "hub/hub_target.hpp"
#include "config/pool_record.hpp"
#include "hub/secret_text.hpp"

namespace wf::hub {
namespace {

constexpr std::string_view certificate_marker = "-----BEGIN CERTIFICATE-----";

// The hub's `code` of a refusal body, or "unknown" when the body has no text code.
std::string refusal_code(const json::Value& body) {
  if (body.is_object()) {
    auto it = body.find("code");
    if (it != body.end() && it->is_string()) return it->get<std::string>();
  }
  return "unknown";
}

// Overwrites every text of the receipt before it is dropped, so the token does not linger in
// freed memory after the code is composed.
void wipe_texts(json::Value& value) {
  if (value.is_string()) {
    // get_ref reaches the stored text itself; a plain get would wipe a copy. Object keys are left
    // as they are.
    SecretText::wipe_string(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (auto& item : value) wipe_texts(item);
  }
}

}  // namespace

Result<std::string> encode_join_code(std::string_view document) {
  std::string code(join_code_prefix);
  std::string encoded = base64_encode_url(document);
  code += encoded;
  SecretText::wipe_string(encoded);
  // The limit counts the 14-character prefix: a document of 6,132 bytes makes 8,176 base64
  // characters, 8,190 in all, and fits; 6,135 bytes make 8,194 and are refused.
  if (code.size() > join_code_max_length) {
    SecretText::wipe_string(code);
    return fail("the join code exceeds its maximum encoded length");
  }
  return code;
}

Result<json::Value> join_code_new(std::uint32_t lifetime_seconds) {
  if (lifetime_seconds < join_code_min_lifetime || lifetime_seconds > join_code_max_lifetime) {
    return fail("a join code lives 60 through 3600 seconds");
  }
  auto home = hub_home();
  // Tested before hub_target, which can also succeed on a device that only joined; such a device
  // gets this refusal instead.
  if (!home) return fail(std::string(operator_views_elsewhere));
  auto target = hub_target();
  if (!target) return fail(std::move(target.error()));
  if (!target->pool_id) return fail("the hub configuration names no pool yet");
  const std::string pool_id = *target->pool_id;

  auto ca_text = bounded_read(*home / "pki" / "ca.pem", join_code_ca_limit);
  if (!ca_text) return fail(std::move(ca_text.error()));
  // The PEM becomes a JSON text below, and JSON text must be UTF-8.
  if (!valid_utf8(*ca_text)) return fail("the hub CA file is not UTF-8 PEM");
  if (ca_text->find(certificate_marker) == std::string::npos) {
    return fail("the hub CA file is not a PEM certificate bundle");
  }

  const std::string path = "v1/operator/pools/" + pool_id + "/enrollment-invitations";
  auto sent = authenticated_send("POST", path, json::Value{{"expiresInSeconds", lifetime_seconds}});
  if (!sent) return fail(std::move(sent.error()));
  json::Value receipt = std::move(sent->body);
  // Only 201 counts as minted. The error carries the status and the hub's code, not the whole
  // body.
  if (sent->status != 201) {
    std::string code = refusal_code(receipt);
    wipe_texts(receipt);
    return fail("the hub refused to mint an invitation (" + std::to_string(sent->status) +
                "): " + code);
  }
  // The order of the tests matters: contains runs before [], which would insert a missing member.
  const bool complete = receipt.is_object() && receipt.contains("invitationToken") &&
                        receipt["invitationToken"].is_string() && receipt.contains("expiresAt") &&
                        receipt["expiresAt"].is_string();
  if (!complete) {
    wipe_texts(receipt);
    return fail("the hub's invitation receipt was incomplete");
  }
  // Copied out now, since wipe_texts overwrites this text in the receipt too.
  const std::string expires_at = receipt["expiresAt"].get<std::string>();

  std::string document;
  try {
    // The code carries hub_url and not request_base, which may name localhost: on the joining
    // device that would be the device itself.
    json::Value composed{{"caCertificatePem", *ca_text},
                         {"controlPlaneUrl", target->hub_url},
                         {"expiresAt", expires_at},
                         {"invitationToken", receipt["invitationToken"]},
                         {"poolId", pool_id},
                         {"schemaVersion", std::string(join_code_schema)}};
    document = json::compact(composed);
    wipe_texts(composed);
  } catch (const std::exception&) {
    wipe_texts(receipt);
    return fail("the join code could not be composed");
  }
  wipe_texts(receipt);
  auto code = encode_join_code(document);
  // Wiped before the result is looked at, so the document is overwritten whether or not the
  // encoding succeeded.
  SecretText::wipe_string(document);
  if (!code) return fail(std::move(code.error()));

  return json::Value{{"expiresAt", expires_at},
                     {"hubUrl", target->hub_url},
                     {"joinCode", std::move(*code)},
                     {"lifetimeSeconds", lifetime_seconds},
                     {"note", std::string(join_code_note)},
                     {"poolId", pool_id}};
}

}  // namespace wf::hub
