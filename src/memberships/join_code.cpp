/*
 * Turns a pasted join code into the pool it names and the local membership id derived from that
 * pool, and blanks a secret out of text. A code is a fixed prefix followed by base64url of a JSON
 * object; join_code_pool checks and unpacks it, and guest_membership_id takes the pool id that
 * gives. Failures are answered with fixed sentences that never quote the code.
 */
#include "memberships/join_code.hpp"

#include <cstdint>

#include "core/json_text.hpp"
#include "config/memberships_registry.hpp"

namespace wf::memberships {

namespace {

// The URL alphabet: "-" and "_" stand where plain base64 has "+" and "/", which give -1 here.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// Bits gather until eight are held. "aGk" gives 26, 6 and 36: after two characters 12 bits yield
// "h", after the third 10 bits yield "i", and the 2 left over are dropped.
std::optional<std::string> base64url_bytes(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    if (c == '=') break;
    const int value = sextet(c);
    if (value < 0) return std::nullopt;
    // At most 12 of the low bits are still wanted, so older ones may shift out of the 32.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  return out;
}

Result<std::string> join_code_pool(std::string_view trimmed_code) {
  if (trimmed_code.size() < join_code_prefix.size() ||
      trimmed_code.size() > join_code_max_length || !trimmed_code.starts_with(join_code_prefix)) {
    return fail(std::string(code_not_pasted));
  }
  auto bytes = base64url_bytes(trimmed_code.substr(join_code_prefix.size()));
  if (!bytes) return fail(std::string(code_names_no_pool));
  auto document = json::parse(*bytes);
  if (!document || !document->is_object()) return fail(std::string(code_names_no_pool));
  auto found = document->find("poolId");
  if (found == document->end() || !found->is_string()) return fail(std::string(code_names_no_pool));
  const std::string pool = found->get<std::string>();
  // Only length and characters are checked, not where the dashes stand; an id with fewer than
  // eight digits is refused by guest_membership_id.
  if (pool.size() != 36) return fail(std::string(code_names_no_pool));
  for (char c : pool) {
    if (!hex_digit(c) && c != '-') return fail(std::string(code_names_no_pool));
  }
  return pool;
}

// "guest-" plus the pool id's first eight characters that are not dashes, A to F lowered, so
// either spelling gives one id: "3F2A9B1C-..." becomes "guest-3f2a9b1c", 14 bytes.
Result<std::string> guest_membership_id(std::string_view pool_id) {
  std::string id = "guest-";
  for (char c : pool_id) {
    if (id.size() == 14) break;
    if (c == '-') continue;
    id.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (id.size() != 14 || !valid_membership_id(id)) {
    return fail(std::string(code_names_no_membership));
  }
  return id;
}

namespace {

bool word_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string without_secret(std::string text, std::string_view secret, std::string_view stand_in) {
  // front() and back() below need at least one character.
  if (secret.empty()) return text;
  // A letter or digit that runs on from an end of the secret which is itself a letter or digit
  // makes the match part of a longer word; the words the secret happens to be part of are not it.
  const bool open_front = word_character(secret.front());
  const bool open_back = word_character(secret.back());
  std::size_t at = text.find(secret);
  while (at != std::string::npos) {
    const std::size_t end = at + secret.size();
    const bool joined_before = open_front && at > 0 && word_character(text[at - 1]);
    const bool joined_after = open_back && end < text.size() && word_character(text[end]);
    if (joined_before || joined_after) {
      // One step on, not past the match, so an overlapping occurrence is still found.
      at = text.find(secret, at + 1);
      continue;
    }
    text.replace(at, secret.size(), stand_in);
    at = text.find(secret, at + stand_in.size());
  }
  return text;
}

}  // namespace wf::memberships
