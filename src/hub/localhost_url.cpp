#include "hub/localhost_url.hpp"

#include <algorithm>
#include <utility>

#include "core/url.hpp"

namespace wf::hub {
namespace {

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool dot_segment(std::string_view segment, bool twice) {
  std::string l;
  for (char c : segment) l += lower(c);
  if (!twice) return l == "." || l == "%2e";
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// The path with a browser's separators ("\" counts as "/") and its encoded dot segments
// spelled as dots, percent-encoded; libcurl then removes the dot segments.
std::string path_for_parsing(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = path.find_first_of("/\\", start);
    const bool at_end = sep == std::string_view::npos;
    const std::string_view segment = path.substr(start, at_end ? path.npos : sep - start);
    if (dot_segment(segment, true)) {
      out += "..";
    } else if (dot_segment(segment, false)) {
      out += ".";
    } else {
      out += url::percent_encode(segment, url::EncodeSet::path);
    }
    if (at_end) break;
    out += '/';
    start = sep + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> with_localhost_host(std::string_view input) {
  // Leading and trailing C0 controls and spaces are dropped, tabs and newlines removed.
  while (!input.empty() && is_c0_or_space(static_cast<unsigned char>(input.front())))
    input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(static_cast<unsigned char>(input.back())))
    input.remove_suffix(1);
  std::string text;
  for (char c : input) {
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
  // A browser skips any number of slashes (of either kind) before the authority.
  while (!s.empty() && (s.front() == '/' || s.front() == '\\')) s.remove_prefix(1);

  // Authority: up to the first "/", "\", "?" or "#"; its user information is what comes
  // before the last "@".
  const std::size_t auth_end = s.find_first_of("/\\?#");
  std::string_view authority = s.substr(0, auth_end);
  std::string_view rest =
      auth_end == std::string_view::npos ? std::string_view{} : s.substr(auth_end);
  std::string credentials;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view info = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const auto sep = info.find(':');
    const std::string user = url::percent_encode(info.substr(0, sep), url::EncodeSet::userinfo);
    const std::string pass =
        sep == std::string_view::npos
            ? ""
            : url::percent_encode(info.substr(sep + 1), url::EncodeSet::userinfo);
    if (!user.empty() || !pass.empty()) {
      credentials = user;
      if (!pass.empty()) credentials += ":" + pass;
      credentials += "@";
    }
  }

  // The port follows the first ":" outside brackets; libcurl judges it.
  std::size_t port_colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') {
      in_brackets = true;
    } else if (authority[i] == ']') {
      in_brackets = false;
    } else if (authority[i] == ':' && !in_brackets) {
      port_colon = i;
      break;
    }
  }
  const std::string_view port =
      port_colon == std::string_view::npos ? std::string_view{} : authority.substr(port_colon + 1);
  if (!std::all_of(port.begin(), port.end(),
                   [](char c) { return is_digit(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  // The host as a browser reads it; libcurl's reading of names is stricter than a browser's.
  const url::HostReading host = url::read_host(authority.substr(0, port_colon));
  if (host.verdict != url::HostVerdict::accepted || host.host == "localhost") return std::nullopt;

  // Path, query and fragment keep their meaning; only their encoding is made canonical.
  std::string_view path = rest;
  std::optional<std::string_view> query, fragment;
  if (auto hash = path.find('#'); hash != std::string_view::npos) {
    fragment = path.substr(hash + 1);
    path = path.substr(0, hash);
  }
  if (auto q = path.find('?'); q != std::string_view::npos) {
    query = path.substr(q + 1);
    path = path.substr(0, q);
  }
  std::string written = "https://" + credentials + "localhost";
  if (!port.empty()) written += ":" + std::string(port);
  written += path.empty() ? "/" : path_for_parsing(path);
  auto parsed = url::Url::parse(written);
  if (!parsed) return std::nullopt;
  auto out = parsed->text(true);
  if (!out) return std::nullopt;
  // An empty query or fragment is kept, as a browser keeps it.
  if (query) *out += "?" + url::percent_encode(*query, url::EncodeSet::special_query);
  if (fragment) *out += "#" + url::percent_encode(*fragment, url::EncodeSet::fragment);
  return std::move(*out);
}

}  // namespace wf::hub
