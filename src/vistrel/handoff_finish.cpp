/*
 * Closes a handoff once its file has been uploaded. finish_step ends the upload source on a
 * blocking task, compares the resulting digest with the prepared one, posts the finish request,
 * has parse_finish hold the answer against what is expected, and stores the ticket as the slot's
 * new phase. The slot is shared with other steps and is not held during the request, so its
 * request and token ids are compared both before the answer is parsed and again before the phase
 * is written. A failure on the way returns without changing the phase.
 */
#include "vistrel/handoff_finish.hpp"

#include "core/record.hpp"
#include "core/task_runtime.hpp"
#include "vistrel/handoff_slot.hpp"

namespace wf::vistrel::handoff {

namespace {

// sourceClock stays raw JSON here, because SourceClock::from_json reads it in a separate step that
// can fail on its own.
struct Note {
  std::string schemaVersion;
  std::string requestId;
  std::string link;
  std::string fileSha256;
  std::uint64_t sizeBytes = 0;
  std::string mime;
  json::Value sourceClock;
  static constexpr auto fields = rec::table<Note>(
      "Note", rec::field("schemaVersion", &Note::schemaVersion),
      rec::field("requestId", &Note::requestId), rec::field("link", &Note::link),
      rec::field("fileSha256", &Note::fileSha256), rec::field("sizeBytes", &Note::sizeBytes),
      rec::field("mime", &Note::mime), rec::field("sourceClock", &Note::sourceClock));
};

// The link and the request id stand both here and in the note; parse_finish requires the two
// places to agree.
struct FinishReceipt {
  std::string schemaVersion;
  std::string status;
  std::string requestId;
  std::string link;
  std::string recipientDeviceId;
  std::string threadId;
  Note note;
  std::uint64_t ticketTtlSeconds = 0;
  static constexpr auto fields = rec::table<FinishReceipt>(
      "FinishReceipt", rec::field("schemaVersion", &FinishReceipt::schemaVersion),
      rec::field("status", &FinishReceipt::status),
      rec::field("requestId", &FinishReceipt::requestId), rec::field("link", &FinishReceipt::link),
      rec::field("recipientDeviceId", &FinishReceipt::recipientDeviceId),
      rec::field("threadId", &FinishReceipt::threadId), rec::field("note", &FinishReceipt::note),
      rec::field("ticketTtlSeconds", &FinishReceipt::ticketTtlSeconds));
};

struct FinishEnvelope {
  std::string schemaVersion;
  std::string status;
  FinishReceipt handoff;
  std::string messageStatus;
  static constexpr auto fields = rec::table<FinishEnvelope>(
      "FinishEnvelope", rec::field("schemaVersion", &FinishEnvelope::schemaVersion),
      rec::field("status", &FinishEnvelope::status),
      rec::field("handoff", &FinishEnvelope::handoff),
      rec::field("messageStatus", &FinishEnvelope::messageStatus));
};

// Applied to all that follows the link's prefix, so an empty ticket or one with something
// appended, such as "&a=1", fails on its length or on a character.
bool ticket_alphabet(std::string_view ticket) {
  if (ticket.size() != 43) return false;
  for (char c : ticket) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// The various mismatches share one code, so a caller cannot tell which field was wrong. On success
// it gives the handoff object and the message status.
Result<std::pair<json::Value, std::string>> parse_finish(const json::Value& answer,
                                                         const FinishExpect& expect) {
  const auto invalid = [] { return fail("vistrel_handoff_invalid_response"); };
  auto envelope = rec::decode<FinishEnvelope>(answer);
  if (!envelope) return invalid();
  const FinishReceipt& receipt = envelope->handoff;
  const Note& note = receipt.note;
  auto note_clock = file::SourceClock::from_json(note.sourceClock);
  if (!note_clock) return invalid();
  // Built from the expected origin and request id, not from the answer, so a link to another host
  // or another request does not match.
  const std::string prefix = expect.gatewayOrigin + "/v1/vistrel/handoff/" + expect.requestId +
                             "#vistrel-handoff=";
  // The order within the chain counts: substr throws when its start lies past the end, and
  // starts_with before it ensures that the link is at least as long as the prefix.
  const bool ok =
      envelope->schemaVersion == gateway_schema && envelope->status == "ok" &&
      envelope->messageStatus == "queued" &&
      receipt.schemaVersion == "zelph.vistrel-handoff-finish-response/1" &&
      receipt.status == "ticket-ready" && receipt.requestId == expect.requestId &&
      receipt.recipientDeviceId == expect.destinationDeviceId &&
      receipt.threadId == expect.threadId && receipt.ticketTtlSeconds == 120 &&
      receipt.link.starts_with(prefix) &&
      ticket_alphabet(std::string_view(receipt.link).substr(prefix.size())) &&
      note.schemaVersion == "zelph.vistrel-handoff-note/1" && note.requestId == expect.requestId &&
      note.link == receipt.link && note.fileSha256 == expect.sha256 &&
      note.sizeBytes == expect.sizeBytes && note.mime == expect.mime &&
      note_clock->eq(expect.clock);
  if (!ok) return invalid();
  // The object is taken from the raw answer, so what is kept is the JSON as received and not a
  // re-encoding of the decoded record.
  auto handoff = answer.is_object() ? answer.find("handoff") : answer.end();
  if (!answer.is_object() || handoff == answer.end()) return invalid();
  return std::pair{*handoff, envelope->messageStatus};
}

Status finish_step(VistrelAppClient& client, file::HandoffUploadSource source,
                   const file::HandoffPrepared& prepared, const std::string& request_id,
                   const std::string& app_token_id, GatewayLink* link) {
  // finish consumes the source, so it is moved into the task; the lambda is mutable because a
  // const capture could not be moved out again.
  auto ended = run_blocking(TaskRuntime::shared(), "vistrel_file_step",
                            [s = std::move(source)]() mutable {
                              return file::HandoffUploadSource::finish(std::move(s));
                            });
  if (!ended) {
    // Errors that begin with this prefix are replaced by one file code; any other error is passed
    // on unchanged.
    if (ended.error().starts_with("vistrel_file_step_failed")) {
      return fail("vistrel_file_unavailable");
    }
    return fail(std::move(ended.error()));
  }
  auto& [digest, clock] = *ended;
  // Compared before the request, so the gateway is not asked to finish a file whose bytes no
  // longer match the preparation.
  if (digest != prepared.sha256) return fail("vistrel_handoff_digest_mismatch");

  // The clock is the one just returned by finish, and the same value goes into expect below, so
  // the note has to repeat what was sent here.
  const json::Value body{{"fileSha256", prepared.sha256},
                         {"mime", prepared.mime},
                         {"requestId", request_id},
                         {"schemaVersion", "zelph.vistrel-handoff-finish/1"},
                         {"sizeBytes", prepared.sizeBytes},
                         {"sourceClock", clock.to_json()}};
  auto sent = client.authorized_handoff_json(
      app_token_id, "POST", std::string(handoff_root) + request_id + "/finish", body, link);
  if (!sent) return fail(std::move(sent.error()));

  // The three empty members are filled from the slot below, under its lock.
  FinishExpect expect{request_id, prepared.sha256, prepared.sizeBytes, prepared.mime, clock,
                      {}, {}, {}};
  {
    auto slot = current().lock();
    if (!slot) return fail("vistrel_handoff_unavailable");
    // The handoff may have been cancelled or replaced while the request was under way; its answer
    // is then dropped.
    if (!**slot || !(**slot)->is(request_id, app_token_id)) return fail("vistrel_handoff_stale");
    expect.gatewayOrigin = (**slot)->gatewayOrigin;
    expect.destinationDeviceId = (**slot)->destinationDeviceId;
    expect.threadId = (**slot)->threadId;
  }
  auto parsed = parse_finish(sent->second, expect);
  if (!parsed) return fail(std::move(parsed.error()));

  // The first guard ended with its block, so the slot may have changed during parsing and is
  // checked anew.
  auto slot = current().lock();
  if (!slot) return fail("vistrel_handoff_unavailable");
  // The expiry below counts 120 seconds from this moment on the monotonic clock, so changes to the
  // wall clock do not move it: stored at 1000 s, it ends at 1120 s. The figure matches the
  // ticketTtlSeconds that parse_finish demands, and the two have to change together.
  if (!**slot || !(**slot)->is(request_id, app_token_id)) return fail("vistrel_handoff_stale");
  (**slot)->phase = phase::Ticket{std::move(parsed->second),
                                  file::MonoClock::now() + std::chrono::seconds(120),
                                  std::move(parsed->first)};
  return {};
}

}  // namespace wf::vistrel::handoff
