/*
 * Turns raw bytes into text and back: padded base64, a URL-safe form without padding derived from
 * it, a decoder for the standard alphabet, and a SHA-256 digest as prefixed lowercase hex. Encoder
 * and decoder share one alphabet, from which the decode table is computed at compile time, so the
 * two cannot drift apart. No state is kept between calls.
 */
#include "core/encoding.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <new>

namespace wf {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit value of each byte of the standard alphabet; -1 for every other byte.
constexpr std::array<std::int8_t, 256> decode_table = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) {
    // Without the step through unsigned char, a byte such as 0xFF would sign-extend where char is
    // signed and overwrite its neighbours in the group.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    out += alphabet[group & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // A single byte fills two characters, the second completed with four zero bits: "M" (77) gives
    // 19 and 16, hence "TQ==".
    std::uint32_t group = at(i) << 16;
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t group = (at(i) << 16) | (at(i + 1) << 8);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    out += '=';
  }
  return out;
}

// The result may hold '-' and '_', which base64_decode refuses.
std::string base64_encode_url(std::string_view bytes) {
  std::string out = base64_encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return out;
}

// Line breaks are skipped and the first '=' ends the reading, so padding is optional. For "TQ==",
// 19 and 16 make the twelve bits 1232; shifting out the lower four yields 77, "M".
Result<std::string> base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t pending = 0;
  int pending_bits = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') break;
    std::int8_t six = decode_table[static_cast<unsigned char>(c)];
    if (six < 0) return fail(std::string(not_canonical_base64));
    pending = (pending << 6) | static_cast<std::uint32_t>(six);
    pending_bits += 6;
    if (pending_bits >= 8) {
      pending_bits -= 8;
      out += static_cast<char>((pending >> pending_bits) & 0xFF);
      // Only the bits not yet emitted are kept, so the accumulator never grows past 14 bits.
      pending &= (1u << pending_bits) - 1;
    }
  }
  return out;
}

std::string sha256_digest(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // EVP_Digest fails only when the library cannot allocate its context; that is treated like
  // any other allocation failure rather than producing a wrong digest.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  static constexpr std::string_view hex = "0123456789abcdef";
  std::string out = "sha256:";
  // Seven characters of prefix, then two hex digits for each of the 32 digest bytes.
  out.reserve(7 + 64);
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace wf
