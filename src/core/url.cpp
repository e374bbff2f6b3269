/*
 * Edits URLs through libcurl's handle and, apart from it, judges host text by the rules browsers
 * use. The Url methods name a part through curl_part and turn libcurl's codes into failures or
 * empty answers. read_host works on plain text: it decodes and lowers the host, then sends one
 * that ends in a number through the IPv4 checks, which rest on ipv4_number. The encoding and
 * format-character functions need no handle either.
 */
#include "core/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace wf::url {

namespace {

CURLUPart curl_part(Part part) {
  switch (part) {
    case Part::scheme:
      return CURLUPART_SCHEME;
    case Part::user:
      return CURLUPART_USER;
    case Part::password:
      return CURLUPART_PASSWORD;
    case Part::host:
      return CURLUPART_HOST;
    case Part::port:
      return CURLUPART_PORT;
    case Part::path:
      return CURLUPART_PATH;
    case Part::query:
      return CURLUPART_QUERY;
    case Part::fragment:
      return CURLUPART_FRAGMENT;
  }
  return CURLUPART_URL;
}

std::string error_text(CURLUcode code) { return curl_url_strerror(code); }

// Takes a text libcurl allocated.
std::string taken(char* text) {
  std::string out(text);
  curl_free(text);
  return out;
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Lowers ASCII letters only, whatever the locale; other bytes pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both hex digits are checked first, so std::stoi cannot throw and a broken escape such as
    // "%4" or "%zz" is copied as it stands. The text is decoded once only: "%2541" becomes "%41",
    // not "A".
    if (text[i] == '%' && i + 2 < text.size() && is_hex(static_cast<unsigned char>(text[i + 1])) &&
        is_hex(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One IPv4 part as a number: decimal, 0x hexadecimal or 0-led octal.
struct Ipv4Number {
  enum class Kind { none, too_large, value } kind = Kind::none;
  std::uint64_t value = 0;
};

// Reads one part. A part written as a number whose value passes what any part may hold is
// still a number (too large), never a name: the host it ends is then an invalid address.
Ipv4Number ipv4_number(std::string_view part) {
  if (part.empty()) return {};
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // Only a bare "0x" gets here, and it counts as zero. A lone "0" is too short for either prefix
  // and is read as decimal.
  if (part.empty()) return {Ipv4Number::Kind::value, 0};
  std::uint64_t value = 0;
  bool too_large = false;
  for (unsigned char c : part) {
    int d;
    if (is_digit(c))
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return {};
    // A digit outside the radix makes the whole part a non-number: "08" is taken as octal, and its
    // 8 ends the reading.
    if (d >= radix) return {};
    if (too_large) continue;  // the digits after it are still checked
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // No part may hold more than 32 bits; stopping just past them keeps the product in range.
    if (value > 0xFFFFFFFFull) too_large = true;
  }
  if (too_large) return {Ipv4Number::Kind::too_large, 0};
  return {Ipv4Number::Kind::value, value};
}

// Returns at least one part, which lets callers use back() freely; a trailing dot yields an empty
// last part. The parts are views into host and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? host.npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// A host whose last label is a number is read as an IPv4 address, and must be one.
bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  // One trailing dot is ignored, so "1.2.3.4." is judged by its "4"; an empty host is no number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // Digits alone are enough here, even where ipv4_number finds no number: "a.09" ends in a number,
  // and valid_ipv4 then turns it down.
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) {
        return is_digit(static_cast<unsigned char>(c));
      })) {
    return true;
  }
  return ipv4_number(last).kind != Ipv4Number::Kind::none && last.size() >= 2 &&
         last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
}

bool valid_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    const Ipv4Number n = ipv4_number(p);
    if (n.kind != Ipv4Number::Kind::value) return false;
    numbers.push_back(n.value);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return false;
  }
  // The last part fills all the bytes the earlier ones leave, so its limit is 256 to the power of
  // 5 minus the part count. Four parts give 256; "127.1" has two, giving 16777216; a single part
  // may use all 32 bits. The count is 1 to 4 by now, so the subtraction cannot wrap.
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  return numbers.back() < limit;
}

// The next character of UTF-8 text, or nothing (one byte consumed) where the bytes are
// malformed.
std::optional<char32_t> next_character(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  const std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3
                                        : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) {
    ++i;
    return std::nullopt;
  }
  // The shifted mask keeps the payload bits of the first byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. E2 80 8B thus starts as 2 and ends as U+200B.
  char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Skips the first byte alone, so the byte that broke the sequence is read again as a
      // possible start.
      ++i;
      return std::nullopt;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i += len;
  return c;
}

// Unicode's Cf (format) category.
bool is_format(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range ranges[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [c](const Range& r) { return c >= r.first && c <= r.last; });
}

bool in_set(unsigned char c, EncodeSet set) {
  // Control and non-ASCII bytes are settled here for all sets; the lists below only decide on 0x20
  // to 0x7E.
  if (c < 0x20 || c > 0x7E) return true;
  // The base the other three sets build on. The fragment set stands apart because it leaves "#"
  // unencoded.
  const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  switch (set) {
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::special_query:
      return query || c == '\'';
    case EncodeSet::path:
      return query || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return query || c == '?' || c == '`' || c == '{' || c == '}' || c == '/' || c == ':' ||
             c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
             c == '|';
  }
  return false;
}

}  // namespace

void Url::Free::operator()(Curl_URL* handle) const { curl_url_cleanup(handle); }

Url::~Url() = default;

Result<Url> Url::parse(const std::string& text) {
  // The handle is owned from the start, so each failing return below frees it.
  Url url(curl_url());
  if (!url.m_handle) return fail(error_text(CURLUE_OUT_OF_MEMORY));
  const CURLUcode code =
      curl_url_set(url.m_handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(error_text(code));
  return url;
}

std::optional<std::string> Url::get(Part part) const {
  char* text = nullptr;
  // Any libcurl error reads as an absent part, not only a part that is missing.
  if (curl_url_get(m_handle.get(), curl_part(part), &text, 0) != CURLUE_OK) return std::nullopt;
  return taken(text);
}

Status Url::set(Part part, const std::optional<std::string>& value) {
  // A null pointer is how libcurl is told to clear the part.
  const CURLUcode code = curl_url_set(m_handle.get(), curl_part(part),
                                      value ? value->c_str() : nullptr, CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(error_text(code));
  return {};
}

Status Url::append_query(const std::string& pairs) {
  const CURLUcode code =
      curl_url_set(m_handle.get(), CURLUPART_QUERY, pairs.c_str(), CURLU_APPENDQUERY);
  if (code != CURLUE_OK) return fail(error_text(code));
  return {};
}

Result<std::string> Url::text(bool drop_default_port) const {
  char* text = nullptr;
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | (drop_default_port ? CURLU_NO_DEFAULT_PORT : 0);
  const CURLUcode code = curl_url_get(m_handle.get(), CURLUPART_URL, &text, flags);
  if (code != CURLUE_OK) return fail(error_text(code));
  return taken(text);
}

HostReading read_host(std::string_view input) {
  const HostReading refused{HostVerdict::refused, {}};
  if (input.empty()) return refused;
  if (input.front() == '[') {
    // The size check refuses "[]", which has no address between its brackets.
    if (input.back() != ']' || input.size() < 3) return refused;
    const std::string inner(input.substr(1, input.size() - 2));
    unsigned char buf[16];
    // Only the verdict of inet_pton matters; the parsed bytes are dropped and the input is
    // returned as written.
    if (::inet_pton(AF_INET6, inner.c_str(), buf) != 1) return refused;
    return {HostVerdict::accepted, std::string(input)};
  }
  // Decoding comes before the character checks, so an escaped separator such as "%2F" is refused
  // just like a plain "/".
  std::string host = percent_decode(input);
  bool ascii = true;
  for (char& ch : host) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      // The scan goes on after a non-ASCII byte, so a forbidden character later in the host still
      // gives refused rather than not_ascii.
      ascii = false;
      continue;
    }
    if (c <= 0x20 || c == 0x7F || c == '#' || c == '/' || c == ':' || c == '<' || c == '>' ||
        c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|' ||
        c == '%') {
      return refused;
    }
    ch = lower(ch);
  }
  if (!ascii) return {HostVerdict::not_ascii, {}};
  if (host.empty()) return refused;
  if (ends_in_a_number(host) && !valid_ipv4(host)) return refused;
  return {HostVerdict::accepted, std::move(host)};
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (in_set(c, set)) {
      // The high four bits come first: 0xC3 becomes "%C3".
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool has_format_character(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = next_character(text, i);
    if (c && is_format(*c)) return true;
  }
  return false;
}

}  // namespace wf::url
