#include "hub/localhost_url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace wf::hub {
namespace {

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The percent-encode sets of the URL Standard that an https URL uses.
enum class Set { fragment, special_query, path, userinfo };

bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7E) return true;
  const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  switch (set) {
    case Set::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::special_query:
      return query || c == '\'';
    case Set::path:
      return query || c == '?' || c == '`' || c == '{' || c == '}';
    case Set::userinfo:
      return query || c == '?' || c == '`' || c == '{' || c == '}' || c == '/' || c == ':' ||
             c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
             c == '|';
  }
  return false;
}

std::string encode(std::string_view text, Set set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (in_set(c, set)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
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

// One IPv4 part: decimal, 0x hexadecimal or 0-led octal; nothing when it is no number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (unsigned char c : part) {
    int d;
    if (is_digit(c))
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    if (d >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;  // already too large for any part
  }
  return value;
}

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

bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) {
        return is_digit(static_cast<unsigned char>(c));
      })) {
    return true;
  }
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

bool valid_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return false;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return false;
  }
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  return numbers.back() < limit;
}

// Parses the host of a special URL; nothing when it fails (or lies outside ASCII). Gives the
// host as the parser would hold it, for the comparison with "localhost".
std::optional<std::string> parse_host(std::string_view input) {
  if (input.empty()) return std::nullopt;
  if (input.front() == '[') {
    if (input.back() != ']' || input.size() < 3) return std::nullopt;
    std::string inner(input.substr(1, input.size() - 2));
    unsigned char buf[16];
    if (::inet_pton(AF_INET6, inner.c_str(), buf) != 1) return std::nullopt;
    return std::string(input);
  }
  std::string host = percent_decode(input);
  for (char& ch : host) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) return std::nullopt;
    if (c <= 0x20 || c == 0x7F || c == '#' || c == '/' || c == ':' || c == '<' || c == '>' ||
        c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|' ||
        c == '%') {
      return std::nullopt;
    }
    ch = lower(ch);
  }
  if (host.empty()) return std::nullopt;
  if (ends_in_a_number(host) && !valid_ipv4(host)) return std::nullopt;
  return host;
}

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool double_dot(std::string_view s) {
  if (s.size() < 2) return false;
  std::string l;
  for (char c : s) l += lower(c);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

std::string serialize_path(std::string_view path) {
  // The first separator belongs to the path start; the rest separate segments.
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) path.remove_prefix(1);
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = path.find_first_of("/\\", start);
    const bool at_end = sep == std::string_view::npos;
    std::string_view seg = path.substr(start, at_end ? path.npos : sep - start);
    if (double_dot(seg)) {
      if (!segments.empty()) segments.pop_back();
      if (at_end) segments.emplace_back();
    } else if (single_dot(seg)) {
      if (at_end) segments.emplace_back();
    } else {
      segments.push_back(encode(seg, Set::path));
    }
    if (at_end) break;
    start = sep + 1;
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out;
}

}  // namespace

std::optional<std::string> with_localhost_host(std::string_view url) {
  // Leading and trailing C0 controls and spaces are dropped, tabs and newlines removed.
  while (!url.empty() && is_c0_or_space(static_cast<unsigned char>(url.front())))
    url.remove_prefix(1);
  while (!url.empty() && is_c0_or_space(static_cast<unsigned char>(url.back())))
    url.remove_suffix(1);
  std::string text;
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  std::string_view s = text;

  // Scheme: a letter, then letters, digits, "+", "-" or "."; only https is of interest.
  if (s.empty() || !is_alpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
  std::size_t colon = 1;
  while (colon < s.size()) {
    auto c = static_cast<unsigned char>(s[colon]);
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) break;
    ++colon;
  }
  if (colon >= s.size() || s[colon] != ':') return std::nullopt;
  std::string scheme;
  for (char c : s.substr(0, colon)) scheme += lower(c);
  if (scheme != "https") return std::nullopt;
  s.remove_prefix(colon + 1);
  while (!s.empty() && (s.front() == '/' || s.front() == '\\')) s.remove_prefix(1);

  // Authority: up to the first "/", "\", "?" or "#".
  std::size_t auth_end = s.find_first_of("/\\?#");
  std::string_view authority = s.substr(0, auth_end);
  std::string_view rest =
      auth_end == std::string_view::npos ? std::string_view{} : s.substr(auth_end);

  std::string credentials;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    auto sep = info.find(':');
    std::string user = encode(info.substr(0, sep), Set::userinfo);
    std::string pass =
        sep == std::string_view::npos ? "" : encode(info.substr(sep + 1), Set::userinfo);
    if (!user.empty() || !pass.empty()) {
      credentials = user;
      if (!pass.empty()) credentials += ":" + pass;
      credentials += "@";
    }
  }

  // Host and port: the port follows the last ":" outside brackets.
  std::size_t port_colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[')
      in_brackets = true;
    else if (authority[i] == ']')
      in_brackets = false;
    else if (authority[i] == ':' && !in_brackets) {
      port_colon = i;
      break;
    }
  }
  std::string_view host_text = authority.substr(0, port_colon);
  std::string port;
  if (port_colon != std::string_view::npos) {
    std::string_view digits = authority.substr(port_colon + 1);
    std::uint64_t value = 0;
    for (char c : digits) {
      if (!is_digit(static_cast<unsigned char>(c))) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > 65535) return std::nullopt;
    }
    if (!digits.empty() && value != 443) port = ":" + std::to_string(value);
  }
  auto host = parse_host(host_text);
  if (!host || *host == "localhost") return std::nullopt;

  // Path, query and fragment keep their meaning; only their encoding is made canonical.
  std::string_view fragment, query, path = rest;
  bool has_fragment = false, has_query = false;
  if (auto hash = path.find('#'); hash != std::string_view::npos) {
    fragment = path.substr(hash + 1);
    path = path.substr(0, hash);
    has_fragment = true;
  }
  if (auto q = path.find('?'); q != std::string_view::npos) {
    query = path.substr(q + 1);
    path = path.substr(0, q);
    has_query = true;
  }
  std::string out = "https://" + credentials + "localhost" + port + serialize_path(path);
  if (has_query) out += "?" + encode(query, Set::special_query);
  if (has_fragment) out += "#" + encode(fragment, Set::fragment);
  return out;
}

}  // namespace wf::hub
