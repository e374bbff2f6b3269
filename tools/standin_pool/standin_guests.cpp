/*
 * Plays both the hub and the invited friend for the guest routes. serve matches method and path,
 * then hands on to mint, act or put_serving or answers the two reads itself; false lets its caller
 * try another handler. A minted invitation adds a pending guest to m_guests, act moves that guest
 * to admitted or revoked, and guests_body lists the outcome. The guests, the serving settings and
 * the mint counter share m_lock, which is not recursive: mint, act and put_serving take it
 * themselves, while guests_body relies on its caller holding it.
 */
#include "standin_guests.hpp"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "core/time_text.hpp"

namespace wf::standin {
namespace {

constexpr std::string_view nodes_prefix = "/v1/operator/nodes/";
constexpr std::array<const char*, 8> device_words{"otter", "maple", "comet", "harbor",
                                                  "lantern", "willow", "pebble", "summit"};

void answer_json(httplib::Response& res, int status, const json::Value& body) {
  res.status = status;
  res.set_content(json::compact(body), "application/json");
}

void refuse(httplib::Response& res, int status, const char* code, const std::string& message) {
  answer_json(res, status, json::Value{{"code", code}, {"message", message}});
}

// Each byte becomes two zero-padded digits, so 24 bytes give 48; the third place in the buffer is
// for the terminating zero of snprintf. A failing random source throws, so no identifier or token
// is made from unfilled bytes.
std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    throw std::runtime_error("the system's random source failed");
  }
  std::string text;
  char digits[3];
  for (unsigned char byte : raw) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

// A version-4 shaped identifier from the random source.
std::string random_uuid() {
  // Of the 32 digits, those at positions 12 and 16 are passed over in favour of the fixed version
  // digit 4 and variant digit a, leaving groups of 8, 4, 4, 4 and 12.
  const std::string hex = random_hex(16);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-4" + hex.substr(13, 3) + "-a" +
         hex.substr(17, 3) + "-" + hex.substr(20, 12);
}

// Turns away fractions and quoted numbers, since the callers go on to read the value as a 64-bit
// integer.
bool is_whole(const json::Value& v) { return v.is_number_integer() || v.is_number_unsigned(); }

}  // namespace

bool StandinGuests::serve(const httplib::Request& req, httplib::Response& res) {
  const std::string pool = "/v1/operator/pools/" + m_pool_id;
  if (req.method == "POST" && req.path == pool + "/enrollment-invitations") {
    // The route is shared with the join codes of the owner's own devices: only an invitation
    // for a guest is answered here.
    auto body = json::parse(req.body);
    // A body that does not parse is also left to the caller; in the hub, serve_operator_view comes
    // next and answers the same path.
    if (!body || !body->is_object() || body->value("citizenship", "") != "guest") return false;
    mint(req, res);
  } else if (req.method == "GET" && req.path == pool + "/guests") {
    std::lock_guard lock(m_lock);
    answer_json(res, 200, guests_body());
  } else if (req.method == "GET" && req.path == pool + "/guest-serving") {
    std::lock_guard lock(m_lock);
    answer_json(res, 200,
                json::Value{{"requestCeilingPercent", m_ceiling}, {"servingSet", m_serving_set}});
  } else if (req.method == "PUT" && req.path == pool + "/guest-serving") {
    put_serving(req, res);
  } else if (req.method == "POST" && req.path.starts_with(nodes_prefix) &&
             (req.path.ends_with("/admit") || req.path.ends_with("/revoke"))) {
    const bool admit = req.path.ends_with("/admit");
    // The length of "/admit" or "/revoke", cut off together with the prefix:
    // "/v1/operator/nodes/abc/admit" has 28 characters, and 28 - 19 - 6 leaves the 3 of "abc".
    const std::size_t tail = admit ? 6 : 7;
    act(req.path.substr(nodes_prefix.size(), req.path.size() - nodes_prefix.size() - tail), admit,
        res);
  } else {
    return false;
  }
  return true;
}

void StandinGuests::mint(const httplib::Request& req, httplib::Response& res) {
  auto body = json::parse(req.body);
  // serve looked at the citizenship alone; the lifetime and the profile must have the right types
  // before they are read below.
  if (!body || !body->is_object() || body->value("citizenship", "") != "guest" ||
      !is_whole(body->value("expiresInSeconds", json::Value())) ||
      !body->value("guestProfile", json::Value()).is_object()) {
    refuse(res, 400, "invalid_invitation", "a guest invitation wants citizenship, expiresInSeconds "
                                           "and guestProfile");
    return;
  }
  const auto lifetime = (*body)["expiresInSeconds"].get<std::int64_t>();
  const json::Value profile = (*body)["guestProfile"];
  const std::string expires =
      utc_text(std::chrono::system_clock::now() + std::chrono::seconds(lifetime));
  // Packed before the lock is taken, so the callback never runs under it, and before a guest
  // exists: an empty code ends in 503 with the list and the counter unchanged.
  const std::string code = m_join_code_of("inv_" + random_hex(24), expires);
  if (code.empty()) {
    refuse(res, 503, "invitation_unavailable", "the stand-in hub could not pack a join code");
    return;
  }
  std::lock_guard lock(m_lock);
  // The friend joins with the code at once: their device waits for the owner's tap.
  Guest guest;
  guest.node_id = random_uuid();
  // The words go round by turns, so the ninth guest is "otter" again. Guests are told apart by
  // node id, not by word.
  guest.device_word = device_words[m_minted % device_words.size()];
  guest.profile = profile;
  m_guests.push_back(std::move(guest));
  ++m_minted;
  answer_json(res, 201,
              json::Value{{"joinCode", code}, {"expiresAt", expires}, {"guestProfile", profile}});
}

void StandinGuests::act(const std::string& node_id, bool admit, httplib::Response& res) {
  std::lock_guard lock(m_lock);
  for (Guest& guest : m_guests) {
    if (guest.node_id != node_id) continue;
    // Revoking is final: either verb on a revoked guest gets 409. Admitting an admitted guest
    // again just repeats the 202.
    if (guest.trust_state == "revoked") {
      refuse(res, 409, "already_revoked", "this guest was revoked");
      return;
    }
    if (admit) {
      guest.pending = false;
      guest.live = true;
      guest.trust_state = "admitted";
    } else {
      guest.pending = false;
      guest.live = false;
      guest.trust_state = "revoked";
    }
    answer_json(res, 202, json::Value{{"nodeId", node_id}, {"trustState", guest.trust_state}});
    return;
  }
  refuse(res, 404, "node_not_found", "no node of this pool has that id");
}

void StandinGuests::put_serving(const httplib::Request& req, httplib::Response& res) {
  auto body = json::parse(req.body);
  // A body that is no object leaves both values null, so it fails the same check and gets the same
  // 400 as a missing member.
  const json::Value set = body && body->is_object() ? body->value("servingSet", json::Value())
                                                    : json::Value();
  const json::Value ceiling =
      body && body->is_object() ? body->value("requestCeilingPercent", json::Value()) : json::Value();
  // The type tests stand before the reads of the number, and the whole check before the lock, so a
  // refused request changes neither setting.
  if (!set.is_string() || (set != "host-owned" && set != "consenting-guests") ||
      !is_whole(ceiling) || ceiling.get<std::int64_t>() < 1 || ceiling.get<std::int64_t>() > 100) {
    refuse(res, 400, "invalid_guest_serving",
           "servingSet is host-owned or consenting-guests; requestCeilingPercent 1 through 100");
    return;
  }
  std::lock_guard lock(m_lock);
  m_serving_set = set.get<std::string>();
  m_ceiling = static_cast<int>(ceiling.get<std::int64_t>());
  answer_json(res, 202,
              json::Value{{"requestCeilingPercent", m_ceiling}, {"servingSet", m_serving_set}});
}

// Guests appear in the order they were minted, and revoked ones stay in the list with their state.
json::Value StandinGuests::guests_body() const {
  json::Value list = json::Value::array();
  for (const Guest& guest : m_guests) {
    list.push_back(json::Value{{"nodeId", guest.node_id},
                               {"deviceWord", guest.device_word},
                               {"guestProfile", guest.profile},
                               {"pending", guest.pending},
                               {"live", guest.live},
                               {"trustState", guest.trust_state}});
  }
  return json::Value{{"guests", std::move(list)}};
}

}  // namespace wf::standin
