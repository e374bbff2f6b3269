#include "shell/inline_asks.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/url.hpp"
#include "core/utf8_text.hpp"

namespace wf::shell {

namespace {

using json::Value;

constexpr auto daemon_timeout = agent::Timeout::secs(5);

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_white_space_or_control(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// False when any character is white space or a control character, or when the text is not
// UTF-8 at all.
bool clean_text(std::string_view text) {
  if (!valid_utf8(text)) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const std::size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (is_white_space_or_control(c)) return false;
    i += len;
  }
  return true;
}

bool valid_port(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  return std::stoul(std::string(port)) <= 65535;
}

}  // namespace

bool page_url_openable(std::string_view url) {
  if (url.size() > page_url_limit || !clean_text(url)) return false;
  // Invisible formatting characters (a right-to-left override, zero-width spaces) can make an
  // address read as going somewhere it does not.
  if (url::has_format_character(url)) return false;

  bool secure = false;
  std::string_view rest;
  if (url.starts_with("https://")) {
    secure = true;
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }

  // The authority ends where the path, query or fragment begins. Browsers also end it at a
  // backslash, other readers do not; such an address has no one host and is not opened.
  const std::size_t end = rest.find_first_of("/?#\\");
  if (end != std::string_view::npos && rest[end] == '\\') return false;
  const std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return false;

  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return false;
  if (port && !valid_port(*port)) return false;

  // Any host a browser opens; one it would refuse has no one meaning.
  if (secure) return url::read_host(host).verdict != url::HostVerdict::refused;
  // Plain http only to this machine, and only with the port the daemon's page listens on.
  return port.has_value() && (host == "localhost" || host == "127.0.0.1");
}

Result<json::Value> account_link_code(const OpenerCommand& opener, const agent::DaemonLink& link) {
  auto answer = link.configured(agent::control_request("account-link-code"), daemon_timeout);
  if (!answer) return answer;
  // The daemon's answer is not judged: a refusal goes to the page as it came.
  if (!answer->is_object()) return answer;
  bool opened = false;
  auto page = answer->find("pageUrl");
  if (page != answer->end() && page->is_string()) {
    const auto& url = page->get_ref<const std::string&>();
    if (page_url_openable(url)) opened = opener_opened(opener, url);
  }
  (*answer)["opened"] = opened;
  return answer;
}

bool peer_endpoint_id(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), is_hex);
}

Result<json::Value> bandwidth_test(std::string_view verb, const std::string& peer,
                                   const agent::DaemonLink& link) {
  if (!peer_endpoint_id(peer)) return fail(std::string(peer_endpoint_refusal));
  Value request = agent::control_request(verb);
  request["peerEndpointId"] = peer;
  return link.configured(std::move(request), daemon_timeout);
}

}  // namespace wf::shell
