/*
 * Walks each file handoff through three states: prepare stores it as review-required,
 * owner_approve moves it to uploading, and finish, once chunk has gathered the whole file, to
 * ticket-ready with a link. Handoffs stay in one map by request id until either side revokes them.
 * App calls on a handoff must come with the token id that prepare recorded. Public methods take
 * m_lock, while find and operation expect it to be held already.
 */
#include "handoff_desk.hpp"

#include <openssl/evp.h>

#include <array>

namespace wf::standin {

namespace {

constexpr std::string_view control_schema = "zelph.agent-control/1";

// Gives "sha256:" and 64 lower-case hex digits. finish compares digests as plain text, so one in
// upper case or without the prefix does not match.
std::string sha256_text(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text = "sha256:";
  for (unsigned int i = 0; i < size; ++i) {
    text.push_back(hex[out[i] >> 4]);
    text.push_back(hex[out[i] & 0x0F]);
  }
  return text;
}

AppRegistry::GatewayAnswer refusal(std::uint16_t http, const char* code) {
  return {http, json::Value::object(), std::string(code)};
}

json::Value control_ok(json::Value fields) {
  fields["schemaVersion"] = control_schema;
  fields["status"] = "ok";
  return fields;
}

json::Value control_refused(const char* code) {
  return {{"schemaVersion", control_schema}, {"status", "refused"}, {"code", code}};
}

// A pointer that is not null also proves that body is an object, which later lookups by key rely
// on. It points into body and must not outlive it.
const std::string* text(const json::Value& body, const char* key) {
  if (!body.is_object()) return nullptr;
  auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

// Belongs before the first prepare: a review keeps the origin as text, while finish reads it
// afresh for the link, so a change in between leaves the two naming different origins.
void HandoffDesk::set_origin(std::string origin) {
  std::lock_guard lock(m_lock);
  m_origin = std::move(origin);
}

void HandoffDesk::add_destination(std::string device_id, std::string label) {
  std::lock_guard lock(m_lock);
  m_destinations.emplace_back(std::move(device_id), std::move(label));
}

// The pointer stays good while other handoffs come and go, because a std::map does not move its
// entries, but ends when its own entry is erased.
HandoffDesk::Handoff* HandoffDesk::find(const std::string& request_id) {
  auto found = m_handoffs.find(request_id);
  return found == m_handoffs.end() ? nullptr : &found->second;
}

json::Value HandoffDesk::operation(const std::string& request_id, const Handoff& h) const {
  json::Value op{{"schemaVersion", "zelph.vistrel-handoff-status/1"},
                 {"status", h.status},
                 {"requestId", request_id},
                 {"totalBytes", h.total}};
  // While uploading, the count of bytes held is the offset the next chunk must have, so a client
  // can pick up after a break: with 65536 held it goes on at 65536. In other states it is null.
  op["nextOffset"] = h.status == "uploading" ? json::Value(h.bytes.size()) : json::Value();
  return op;
}

HandoffDesk::Answer HandoffDesk::prepare(const std::string& token_id, const json::Value& body) {
  const std::string* sha = text(body, "fileSha256");
  const std::string* mime = text(body, "mime");
  const std::string* device = text(body, "destinationDeviceId");
  // A negative, fractional, quoted or zero size is refused. contains comes before the lookup
  // because body is const, where operator[] must not meet a missing key.
  if (sha == nullptr || mime == nullptr || device == nullptr || !body.contains("sourceClock") ||
      !body.contains("sizeBytes") || !body["sizeBytes"].is_number_unsigned() ||
      body["sizeBytes"] == 0) {
    return refusal(400, "vistrel_handoff_file_invalid");
  }
  std::lock_guard lock(m_lock);
  std::string label;
  for (const auto& [id, name] : m_destinations) {
    if (id == *device) label = name;
  }
  if (label.empty()) return refusal(403, "vistrel_handoff_permission_revoked");
  const std::uint64_t size = body["sizeBytes"];
  const std::string request_id = random_uuid();
  // The digest of this text goes into the review as cardSha256 and owner_approve demands it back,
  // which ties an approval to this exact wording. The two minutes are the 120 of ticketTtlSeconds,
  // here and in finish, so change them together.
  const std::string rendered = "Open in headset\nDestination: " + label + "\nFile: " + *mime +
                               ", " + std::to_string(size) + " bytes, " + *sha +
                               "\nRoute: the file passes through this device's gateway in plain "
                               "form.\nThe link is single-use and expires two minutes after the "
                               "upload completes.";
  json::Value review{{"schemaVersion", "zelph.vistrel-handoff-review/1"},
                     {"status", "review-required"},
                     {"requestId", request_id},
                     {"appTokenId", token_id},
                     {"fileSha256", *sha},
                     {"sizeBytes", size},
                     {"mime", *mime},
                     {"sourceClock", body["sourceClock"]},
                     {"destinationDeviceId", *device},
                     {"destinationLabel", label},
                     {"threadId", random_uuid()},
                     {"gatewayOrigin", m_origin},
                     {"gatewayPlaintext", true},
                     {"uploadTtlSeconds", 600},
                     {"ticketTtlSeconds", 120},
                     {"leaseTtlSeconds", 1800},
                     {"policyPreview", {{"gatewayPlaintextSegments", true}}},
                     {"rendered", rendered},
                     {"cardSha256", sha256_text(rendered)}};
  // The desk keeps a copy before the original is moved into the answer; owner_approve and finish
  // check against that copy.
  m_handoffs[request_id] = Handoff{token_id, "review-required", review, size, {}, {}};
  m_latest = request_id;
  return {200, {{"review", std::move(review)}}, std::nullopt};
}

HandoffDesk::Answer HandoffDesk::status(const std::string& token_id, const std::string& request_id) {
  std::lock_guard lock(m_lock);
  Handoff* h = find(request_id);
  if (h == nullptr) return refusal(404, "vistrel_handoff_stale");
  if (h->token_id != token_id) return refusal(403, "vistrel_handoff_wrong_app");
  return {200, {{"operation", operation(request_id, *h)}}, std::nullopt};
}

HandoffDesk::Answer HandoffDesk::revoke(const std::string& token_id, const std::string& request_id) {
  std::lock_guard lock(m_lock);
  Handoff* h = find(request_id);
  if (h == nullptr) return refusal(404, "vistrel_handoff_stale");
  if (h->token_id != token_id) return refusal(403, "vistrel_handoff_wrong_app");
  m_handoffs.erase(request_id);
  return {200, {{"revoked", true}}, std::nullopt};
}

HandoffDesk::Answer HandoffDesk::chunk(const std::string& token_id, const std::string& request_id,
                                       std::uint64_t offset, const std::string& bytes) {
  std::lock_guard lock(m_lock);
  Handoff* h = find(request_id);
  if (h == nullptr) return refusal(404, "vistrel_handoff_stale");
  if (h->token_id != token_id) return refusal(403, "vistrel_handoff_wrong_app");
  if (h->status != "uploading") return refusal(409, "vistrel_handoff_stale");
  // Chunks only append, so a gap, an overlap or the resend of a chunk already taken gets 409;
  // status tells the client where to go on.
  if (offset != h->bytes.size()) return refusal(409, "vistrel_handoff_offset_invalid");
  // A chunk may not pass the prepared size: of 100000 bytes the first can bring 65536 and the next
  // at most 34464. offset equals the held size by now, so the sum cannot wrap.
  if (bytes.empty() || bytes.size() > 65'536 || offset + bytes.size() > h->total) {
    return refusal(400, "vistrel_handoff_chunk_invalid");
  }
  // Room for the whole file at once: growing by doubling would copy what has arrived so far at
  // every power of two, a pause that lands on whichever upload is running, not on its client.
  if (h->bytes.capacity() < h->total) h->bytes.reserve(h->total);
  h->bytes += bytes;
  return {200,
          {{"progress",
            {{"schemaVersion", "zelph.vistrel-handoff-upload/1"},
             {"status", "uploading"},
             {"requestId", request_id},
             {"nextOffset", h->bytes.size()},
             {"totalBytes", h->total}}}},
          std::nullopt};
}

HandoffDesk::Answer HandoffDesk::finish(const std::string& token_id, const std::string& request_id,
                                        const json::Value& body) {
  std::lock_guard lock(m_lock);
  Handoff* h = find(request_id);
  if (h == nullptr) return refusal(404, "vistrel_handoff_stale");
  if (h->token_id != token_id) return refusal(403, "vistrel_handoff_wrong_app");
  if (h->status != "uploading" || h->bytes.size() != h->total) {
    return refusal(409, "vistrel_handoff_stale");
  }
  const std::string* sha = text(body, "fileSha256");
  const std::string actual = sha256_text(h->bytes);
  // The digest sent now, the one computed over the bytes held and the one prepared must all agree.
  // A mismatch changes nothing, so finish may be tried again with another digest, but the file is
  // full and takes no more chunks; wrong bytes need a new prepare.
  if (sha == nullptr || *sha != actual || actual != h->review["fileSha256"]) {
    return refusal(409, "vistrel_handoff_digest_mismatch");
  }
  // From here on chunk and finish both answer stale, so a handoff gets one link.
  h->status = "ticket-ready";
  // The secret follows the #, the part of a URL that HTTP clients do not send to the server.
  h->link = m_origin + "/v1/vistrel/handoff/" + request_id + "#vistrel-handoff=" + random_secret();
  // sourceClock comes from this body, not from the review, and is null when left out. value needs
  // an object, which the digest check above has proved.
  json::Value note{{"schemaVersion", "zelph.vistrel-handoff-note/1"},
                   {"requestId", request_id},
                   {"link", h->link},
                   {"fileSha256", actual},
                   {"sizeBytes", h->total},
                   {"mime", h->review["mime"]},
                   {"sourceClock", body.value("sourceClock", json::Value())}};
  json::Value receipt{{"schemaVersion", "zelph.vistrel-handoff-finish-response/1"},
                      {"status", "ticket-ready"},
                      {"requestId", request_id},
                      {"link", h->link},
                      {"recipientDeviceId", h->review["destinationDeviceId"]},
                      {"threadId", h->review["threadId"]},
                      {"note", std::move(note)},
                      {"ticketTtlSeconds", 120}};
  return {200, {{"handoff", std::move(receipt)}, {"messageStatus", "queued"}}, std::nullopt};
}

json::Value HandoffDesk::owner_approve(const json::Value& vistrel) {
  const std::string* request_id = text(vistrel, "requestId");
  const std::string* token_id = text(vistrel, "appTokenId");
  const std::string* card = text(vistrel, "cardSha256");
  std::lock_guard lock(m_lock);
  Handoff* h = request_id != nullptr ? find(*request_id) : nullptr;
  // Each mismatch gets the same answer. Once approved, the status no longer fits, so a second
  // approval is stale too.
  if (h == nullptr || token_id == nullptr || card == nullptr || h->status != "review-required" ||
      *token_id != h->token_id || *card != h->review["cardSha256"]) {
    return control_refused("vistrel_handoff_stale");
  }
  // Only the JSON value true counts, not 1 or a string. The handoff stays in review, so the owner
  // can approve again with it set.
  if (!vistrel.contains("acknowledged") || vistrel["acknowledged"] != true) {
    return control_refused("vistrel_handoff_acknowledgement_required");
  }
  h->status = "uploading";
  return control_ok({{"approved", true}, {"requestId", *request_id}});
}

// Revoking what is already gone still succeeds, with alreadyAbsent true, where the app's revoke
// answers 404. It works in any state and checks no token id.
json::Value HandoffDesk::owner_revoke(const json::Value& vistrel) {
  const std::string* request_id = text(vistrel, "requestId");
  if (request_id == nullptr) return control_refused("vistrel_handoff_invalid_request");
  std::lock_guard lock(m_lock);
  const bool absent = m_handoffs.erase(*request_id) == 0;
  return control_ok({{"alreadyAbsent", absent}, {"requestId", *request_id}});
}

json::Value HandoffDesk::owner_status() const {
  std::lock_guard lock(m_lock);
  json::Value destinations = json::Value::array();
  for (const auto& [id, label] : m_destinations) {
    destinations.push_back({{"deviceId", id}, {"label", label}});
  }
  json::Value op{{"schemaVersion", "zelph.vistrel-handoff-status/1"},
                 {"status", "idle"},
                 {"requestId", nullptr}};
  json::Value review = nullptr;
  // Only the newest handoff is looked up. Before the first prepare, or once that one is revoked,
  // the idle answer stands even if older handoffs are still held.
  auto latest = m_handoffs.find(m_latest);
  if (latest != m_handoffs.end()) {
    op = operation(latest->first, latest->second);
    if (latest->second.status == "review-required") review = latest->second.review;
  }
  return control_ok({{"destinations", std::move(destinations)},
                     {"operation", std::move(op)},
                     {"review", std::move(review)},
                     {"handoff", nullptr},
                     {"messageStatus", nullptr}});
}

std::string HandoffDesk::received(const std::string& request_id) const {
  std::lock_guard lock(m_lock);
  auto found = m_handoffs.find(request_id);
  return found == m_handoffs.end() ? std::string() : found->second.bytes;
}

// Replaces the bytes rather than appending, and ignores an unknown id. After 4096 bytes here, the
// next chunk must start at 4096.
void HandoffDesk::preload(const std::string& request_id, const std::string& bytes) {
  std::lock_guard lock(m_lock);
  if (Handoff* h = find(request_id)) h->bytes = bytes;
}

std::vector<std::string> HandoffDesk::request_ids() const {
  std::lock_guard lock(m_lock);
  std::vector<std::string> out;
  for (const auto& [id, h] : m_handoffs) out.push_back(id);
  return out;
}

}  // namespace wf::standin
