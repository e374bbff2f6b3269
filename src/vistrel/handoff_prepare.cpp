/*
 * Turns the prepared file and a destination device into an installed handoff and a review for the
 * page. The order is fixed: check that the slot is free, fetch the prepared file, ask the gateway,
 * validate its review, claim the file and install the handoff. Once the gateway has answered, it
 * may hold a handoff of its own, so each later failure first tries to revoke that one with the
 * token that signed the request. The slot is tested at the start and again at installation,
 * because its lock is not held in between.
 */
#include "vistrel/handoff_prepare.hpp"

#include "core/record.hpp"
#include "vistrel/handoff_gateway.hpp"
#include "vistrel/handoff_slot.hpp"

namespace wf::vistrel::handoff {

namespace {

struct Review {
  std::string schemaVersion;
  std::string status;
  std::string requestId;
  std::string appTokenId;
  std::string fileSha256;
  std::uint64_t sizeBytes = 0;
  std::string mime;
  // Kept as raw JSON because its shape is checked separately: read_envelope proves that it reads
  // as a clock, and review_json relies on that.
  json::Value sourceClock;
  std::string destinationDeviceId;
  std::string destinationLabel;
  std::string threadId;
  std::string gatewayOrigin;
  bool gatewayPlaintext = false;
  std::uint64_t uploadTtlSeconds = 0;
  std::uint64_t ticketTtlSeconds = 0;
  std::uint64_t leaseTtlSeconds = 0;
  json::Value policyPreview;
  std::string rendered;
  std::string cardSha256;
  static constexpr auto fields = rec::table<Review>(
      "Review", rec::field("schemaVersion", &Review::schemaVersion),
      rec::field("status", &Review::status), rec::field("requestId", &Review::requestId),
      rec::field("appTokenId", &Review::appTokenId), rec::field("fileSha256", &Review::fileSha256),
      rec::field("sizeBytes", &Review::sizeBytes), rec::field("mime", &Review::mime),
      rec::field("sourceClock", &Review::sourceClock),
      rec::field("destinationDeviceId", &Review::destinationDeviceId),
      rec::field("destinationLabel", &Review::destinationLabel),
      rec::field("threadId", &Review::threadId), rec::field("gatewayOrigin", &Review::gatewayOrigin),
      rec::field("gatewayPlaintext", &Review::gatewayPlaintext),
      rec::field("uploadTtlSeconds", &Review::uploadTtlSeconds),
      rec::field("ticketTtlSeconds", &Review::ticketTtlSeconds),
      rec::field("leaseTtlSeconds", &Review::leaseTtlSeconds),
      rec::field("policyPreview", &Review::policyPreview), rec::field("rendered", &Review::rendered),
      rec::field("cardSha256", &Review::cardSha256));
};

struct PrepareEnvelope {
  std::string schemaVersion;
  std::string status;
  Review review;
  static constexpr auto fields = rec::table<PrepareEnvelope>(
      "PrepareEnvelope", rec::field("schemaVersion", &PrepareEnvelope::schemaVersion),
      rec::field("status", &PrepareEnvelope::status),
      rec::field("review", &PrepareEnvelope::review));
};

// The envelope with a review whose sourceClock reads as a clock.
Result<PrepareEnvelope> read_envelope(const json::Value& answer) {
  auto envelope = rec::decode<PrepareEnvelope>(answer);
  if (!envelope) return fail(std::move(envelope.error()));
  auto clock = file::SourceClock::from_json(envelope->review.sourceClock);
  if (!clock) return fail(std::move(clock.error()));
  return envelope;
}

// U+0000-U+001F and U+007F-U+009F, counted on the UTF-8 text.
bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are encoded as C2 followed by 80 to 9F. C2 85 is therefore refused, while
    // C3 85, an ordinary letter, passes because its lead byte differs.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Rebuilds the review from the decoded fields, with the clock written anew from its parsed form.
// The clock is dereferenced without a test, so r must come from an envelope that read_envelope
// accepted.
json::Value review_json(const Review& r) {
  return {{"schemaVersion", r.schemaVersion},
          {"status", r.status},
          {"requestId", r.requestId},
          {"appTokenId", r.appTokenId},
          {"fileSha256", r.fileSha256},
          {"sizeBytes", r.sizeBytes},
          {"mime", r.mime},
          {"sourceClock", file::SourceClock::from_json(r.sourceClock)->to_json()},
          {"destinationDeviceId", r.destinationDeviceId},
          {"destinationLabel", r.destinationLabel},
          {"threadId", r.threadId},
          {"gatewayOrigin", r.gatewayOrigin},
          {"gatewayPlaintext", r.gatewayPlaintext},
          {"uploadTtlSeconds", r.uploadTtlSeconds},
          {"ticketTtlSeconds", r.ticketTtlSeconds},
          {"leaseTtlSeconds", r.leaseTtlSeconds},
          {"policyPreview", r.policyPreview},
          {"rendered", r.rendered},
          {"cardSha256", r.cardSha256}};
}

// The raw answer's review.requestId when it is UUID-shaped.
std::optional<std::string> raw_request_id(const json::Value& answer) {
  // Serves answers that do not decode as an envelope: the id may still be readable, and the
  // handoff it names can then be revoked. The shape test matters because the id becomes part of a
  // request path.
  if (!answer.is_object()) return std::nullopt;
  auto review = answer.find("review");
  if (review == answer.end() || !review->is_object()) return std::nullopt;
  auto id = review->find("requestId");
  if (id == review->end() || !id->is_string() || !uuid_shape(id->get_ref<const std::string&>())) {
    return std::nullopt;
  }
  return id->get<std::string>();
}

}  // namespace

Status validate_prepare(const json::Value& answer, const std::string& signing_token_id,
                        const std::string& destination_device_id,
                        const file::HandoffPrepared& prepared) {
  auto envelope = read_envelope(answer);
  if (!envelope) return fail("vistrel_handoff_invalid_response");
  const Review& r = envelope->review;
  const auto clock = file::SourceClock::from_json(r.sourceClock);
  // One failed comparison refuses the whole review. The token, digest, size, type, clock and
  // device must equal what was sent or prepared, and the three lifetimes must match exactly, so an
  // upload lifetime of 601 fails. The label limit counts bytes: 256 pass, 257 do not.
  const bool ok =
      envelope->schemaVersion == gateway_schema && envelope->status == "ok" &&
      r.schemaVersion == "zelph.vistrel-handoff-review/1" && r.status == "review-required" &&
      uuid_shape(r.requestId) && r.appTokenId == signing_token_id &&
      r.fileSha256 == prepared.sha256 && r.sizeBytes == prepared.sizeBytes &&
      r.mime == prepared.mime && clock && clock->eq(prepared.sourceClock) &&
      r.destinationDeviceId == destination_device_id && !r.destinationLabel.empty() &&
      r.destinationLabel.size() <= 256 && !has_control(r.destinationLabel) &&
      uuid_shape(r.threadId) && private_gateway_origin(r.gatewayOrigin) && r.gatewayPlaintext &&
      r.uploadTtlSeconds == 600 && r.ticketTtlSeconds == 120 && r.leaseTtlSeconds == 1800 &&
      r.policyPreview.is_object() && !r.rendered.empty() && prefixed_sha256(r.cardSha256);
  if (!ok) return fail("vistrel_handoff_invalid_response");
  return {};
}

Result<json::Value> prepare(VistrelAppClient& client, const std::string& destination_device_id) {
  if (!uuid_shape(destination_device_id)) return fail("vistrel_handoff_invalid_request");
  {
    // The block releases the lock before the file lookup and the gateway request. This early test
    // spares a pointless request, but another prepare may still fill the slot meanwhile, which
    // install_active catches.
    auto slot = current().lock();
    if (!slot) return fail("vistrel_handoff_unavailable");
    if (**slot) return fail("vistrel_handoff_busy");
  }
  auto prepared = file::prepared_for_handoff();
  if (!prepared) return fail(std::move(prepared.error()));

  const json::Value body{{"schemaVersion", "zelph.vistrel-handoff-prepare/1"},
                         {"fileSha256", prepared->sha256},
                         {"sizeBytes", prepared->sizeBytes},
                         {"mime", prepared->mime},
                         {"destinationDeviceId", destination_device_id},
                         {"sourceClock", prepared->sourceClock.to_json()}};
  // No token id is given here, so the client reports the one it signed with as the first member of
  // the result. The review must name that same token, and the handoff keeps it for its later
  // requests.
  auto sent = client.authorized_handoff_json(std::nullopt, "POST",
                                             std::string(handoff_root) + "prepare", body);
  if (!sent) return fail(std::move(sent.error()));
  const std::string& signing = sent->first;
  const json::Value& answer = sent->second;

  // A best effort: the revoke's own result is dropped so that the caller sees the failure that led
  // to it.
  auto revoke = [&](const std::string& request_id) {
    (void)revoke_remote(client, request_id, signing);
  };
  auto envelope = read_envelope(answer);
  if (!envelope) {
    // Without a readable id there is nothing to address a revoke to, so only the error is
    // returned.
    if (auto id = raw_request_id(answer)) revoke(*id);
    return fail("vistrel_handoff_invalid_response");
  }
  Review& review = envelope->review;
  // Reads the raw answer a second time and yields pass or fail; the envelope decoded above
  // supplies the fields used from here on.
  if (!validate_prepare(answer, signing, destination_device_id, *prepared)) {
    if (uuid_shape(review.requestId)) revoke(review.requestId);
    return fail("vistrel_handoff_invalid_response");
  }

  const json::Value view{{"schemaVersion", native_schema},
                         {"status", "review-required"},
                         {"requestId", review.requestId},
                         {"appTokenId", review.appTokenId},
                         {"review", review_json(review)},
                         {"rendered", review.rendered},
                         {"cardSha256", review.cardSha256}};
  // The handoff takes a clone of the prepared file, since the claim below still needs the
  // original.
  Active active{review.requestId,     signing,         prepared->clone(),
                review.gatewayOrigin, review.destinationDeviceId, review.threadId,
                phase::Prepared{}};
  // Claiming waits until the review has passed, so a refused review leaves the file unclaimed.
  if (auto claimed = prepared->claim(); !claimed) {
    revoke(review.requestId);
    return fail(std::move(claimed.error()));
  }
  auto installed = install_active(std::move(active));
  if (!installed) {
    revoke(review.requestId);
    return fail("vistrel_handoff_unavailable");
  }
  // Another prepare won the slot during the request. Its handoff stays untouched and the one just
  // prepared is revoked.
  if (*installed == Installed::occupied) {
    revoke(review.requestId);
    return fail("vistrel_handoff_busy");
  }
  return view;
}

}  // namespace wf::vistrel::handoff
