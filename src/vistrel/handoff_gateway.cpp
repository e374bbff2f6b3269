/*
 * Asks the gateway where a handoff stands, or revokes it, and turns the JSON answer into a typed
 * result or an error code. Both requests use the client's signed call on handoff_root plus the
 * request id, decode the body into a private record and then compare schema, status and content.
 * Errors from the client pass through unchanged, because callers tell them apart by code; an
 * answer that fails decoding or a check becomes vistrel_handoff_invalid_response.
 */
#include "vistrel/handoff_gateway.hpp"

#include "core/record.hpp"
#include "vistrel/handoff_slot.hpp"

namespace wf::vistrel::handoff {

namespace {

// 2 to the power 40, which is 1,099,511,627,776 bytes, is the largest total accepted.
constexpr std::uint64_t max_total = std::uint64_t{1} << 40;

struct OperationRecord {
  std::string schemaVersion;
  std::string status;
  std::optional<std::string> requestId;
  std::optional<std::uint64_t> nextOffset;
  std::optional<std::uint64_t> totalBytes;
  static constexpr auto fields = rec::table<OperationRecord>(
      "Operation", rec::field("schemaVersion", &OperationRecord::schemaVersion),
      rec::field("status", &OperationRecord::status),
      rec::field("requestId", &OperationRecord::requestId),
      rec::field("nextOffset", &OperationRecord::nextOffset),
      rec::field("totalBytes", &OperationRecord::totalBytes));
};

struct StatusEnvelope {
  std::string schemaVersion;
  std::string status;
  OperationRecord operation;
  static constexpr auto fields = rec::table<StatusEnvelope>(
      "StatusEnvelope", rec::field("schemaVersion", &StatusEnvelope::schemaVersion),
      rec::field("status", &StatusEnvelope::status),
      rec::field("operation", &StatusEnvelope::operation));
};

struct RevokeEnvelope {
  std::string schemaVersion;
  std::string status;
  bool revoked = false;
  static constexpr auto fields = rec::table<RevokeEnvelope>(
      "RevokeEnvelope", rec::field("schemaVersion", &RevokeEnvelope::schemaVersion),
      rec::field("status", &RevokeEnvelope::status),
      rec::field("revoked", &RevokeEnvelope::revoked));
};

}  // namespace

// Ties the optional numbers to the status. An upload at 0 of 1 or at 4 of 4 passes and 5 of 4 does
// not; a missing total, a total of 0 or an unknown status is refused.
bool valid_operation_shape(const Operation& op) {
  const bool total_ok = op.totalBytes && *op.totalBytes >= 1 && *op.totalBytes <= max_total;
  if (op.status == "uploading") {
    return op.nextOffset && total_ok && *op.nextOffset <= *op.totalBytes;
  }
  if (op.status == "ticket-ready" || op.status == "lease-active" ||
      op.status == "review-required") {
    // Outside an upload, an offset that is present is refused rather than ignored.
    return !op.nextOffset && total_ok;
  }
  return false;
}

Result<Operation> remote_status(VistrelAppClient& client, const std::string& request_id,
                                const std::string& app_token_id, GatewayLink* link) {
  auto answer = client.authorized_handoff_json(app_token_id, "GET",
                                               std::string(handoff_root) + request_id,
                                               std::nullopt, link);
  if (!answer) return fail(std::move(answer.error()));
  auto envelope = rec::decode<StatusEnvelope>(answer->second);
  if (!envelope) return fail("vistrel_handoff_invalid_response");
  // Moves out the operation's members alone; the envelope's own schemaVersion and status stay
  // intact for the check below.
  Operation op{std::move(envelope->operation.schemaVersion), std::move(envelope->operation.status),
               std::move(envelope->operation.requestId), envelope->operation.nextOffset,
               envelope->operation.totalBytes};
  // The echoed request id has to match, so an answer about another handoff cannot be taken for
  // this one.
  if (envelope->schemaVersion != gateway_schema || envelope->status != "ok" ||
      op.schemaVersion != "zelph.vistrel-handoff-status/1" || !op.requestId ||
      *op.requestId != request_id || !valid_operation_shape(op)) {
    return fail("vistrel_handoff_invalid_response");
  }
  return op;
}

Status revoke_remote(VistrelAppClient& client, const std::string& request_id,
                     const std::string& app_token_id) {
  auto answer = client.authorized_handoff_json(app_token_id, "DELETE",
                                               std::string(handoff_root) + request_id,
                                               std::nullopt);
  if (!answer) return fail(std::move(answer.error()));
  auto envelope = rec::decode<RevokeEnvelope>(answer->second);
  // An ok envelope with revoked false still counts as a failure, so success means the gateway
  // confirmed the revoke.
  if (!envelope || envelope->schemaVersion != gateway_schema || envelope->status != "ok" ||
      !envelope->revoked) {
    return fail("vistrel_handoff_invalid_response");
  }
  return {};
}

}  // namespace wf::vistrel::handoff
