/*
 * Turns a page's JSON request into an address under the configured origin and hands it to the
 * opener. social_open runs its checks in a fixed order: the request's length and token mark, its
 * shape, the origin, then the finished address, and only after these the opener. launch_url builds
 * the address and read_back takes it apart again, so a slip in one is caught by the other. The
 * functions keep no state between calls, and a failed check comes back as an answer with its
 * reason.
 */
#include "social/social_launch.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace wf::social {

namespace {

// Every bearer token the product mints begins with this mark; a request or an address that
// carries one is refused, so a token never reaches a browser's history.
constexpr std::string_view token_mark = "zelph_";
constexpr std::string_view join_path = "/social/join";
constexpr std::string_view space_fragment = "space=";

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool printable(char c) { return c >= 33 && c <= 126; }

// Empty parts are kept: "a..b" gives "a", "" and "b", and an empty text gives one empty part. The
// host checks rely on this to refuse doubled, leading and trailing dots. The parts are views, so
// they must not outlive the storage behind the text.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool valid_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.size() != 4) return false;
  for (auto part : parts) {
    if (part.empty() || part.size() > 3 || !std::ranges::all_of(part, is_digit)) return false;
    // A leading zero is refused because some address parsers read "010" as octal 8 and others as
    // 10.
    if (part.size() > 1 && part[0] == '0') return false;
    int value = 0;
    // The part is already known to be one to three digits, so the value is at most 999 and the
    // conversion cannot fail or overflow.
    std::from_chars(part.data(), part.data() + part.size(), value);
    if (value > 255) return false;
  }
  return true;
}

bool valid_dns_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (auto label : split(host, '.')) {
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    // Upper case is refused rather than folded, which leaves a host with one accepted spelling.
    if (!std::ranges::all_of(label, [](char c) {
          return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-';
        })) {
      return false;
    }
  }
  return true;
}

bool valid_host(std::string_view host) {
  auto last_dot = host.rfind('.');
  std::string_view last = last_dot == std::string_view::npos ? host : host.substr(last_dot + 1);
  if (!last.empty() && is_digit(last.front())) return valid_ipv4(host);
  return valid_dns_name(host);
}

// The address read back: nothing but the origin, the join path and a Space fragment may be in
// it. Gives the refusal's reason, or nothing when it is the address of the target.
std::optional<std::string_view> read_back(std::string_view url, std::string_view origin,
                                          const std::optional<std::string>& space_id) {
  if (url.size() > social_request_max) return "social_open_too_long";
  if (url.find(token_mark) != std::string_view::npos) return "social_open_secret_refused";
  for (char c : url) {
    // With "%" refused there are no escapes to decode, so the text compared here is the text that
    // is opened.
    if (!printable(c) || c == '%' || c == '?' || c == '\\') return "social_open_url_invalid";
  }
  if (!url.starts_with(origin)) return "social_open_url_invalid";
  std::string_view rest = url.substr(origin.size());
  auto hash = rest.find('#');
  // Without a "#" the position is npos and substr takes the whole rest, so this one comparison
  // covers both forms of the address.
  if (rest.substr(0, hash) != join_path) return "social_open_url_invalid";
  std::optional<std::string> read_space;
  if (hash != std::string_view::npos) {
    std::string_view fragment = rest.substr(hash + 1);
    if (!fragment.starts_with(space_fragment)) return "social_open_url_invalid";
    std::string_view id = fragment.substr(space_fragment.size());
    if (!canonical_uuid(id)) return "social_open_space_invalid";
    read_space = std::string(id);
  }
  // Building the address again from the parts just read must give the same text. The identifier is
  // compared too, because an entry address and a Space address are both well formed and only this
  // tells whether the right one was built.
  if (launch_url(origin, read_space) != url || read_space != space_id) {
    return "social_open_url_invalid";
  }
  return std::nullopt;
}

}  // namespace

// Equal counts plus every listed key present leave no room for an extra one. This holds only while
// the caller lists each key once.
bool exact_keys(const json::Value& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object() || object.size() != keys.size()) return false;
  return std::ranges::all_of(keys, [&](std::string_view key) {
    return object.contains(std::string(key));
  });
}

bool canonical_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
    } else if (!is_lower_hex(text[i])) {
      return false;
    }
  }
  // Position 14 holds the version digit and position 19 the variant, counted with the dashes.
  if (text[14] < '1' || text[14] > '8') return false;
  if (std::string_view("89ab").find(text[19]) == std::string_view::npos) return false;
  return text != "00000000-0000-0000-0000-000000000000";
}

std::optional<std::uint16_t> port_number(std::string_view text) {
  if (text.empty() || text.size() > 5 || text[0] == '0' || !std::ranges::all_of(text, is_digit)) {
    return std::nullopt;
  }
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value < 1 || value > 65535 || value == 443) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool valid_social_origin(std::string_view origin) {
  if (origin.empty() || origin.size() > 256) return false;
  for (char c : origin) {
    if (!printable(c) || std::string_view("#%?@\\").find(c) != std::string_view::npos) {
      return false;
    }
  }
  constexpr std::string_view scheme = "https://";
  if (!origin.starts_with(scheme)) return false;
  std::string_view authority = origin.substr(scheme.size());
  // Even a lone trailing slash is refused, because launch_url adds a path that starts with its
  // own.
  if (authority.find('/') != std::string_view::npos) return false;
  auto colon = authority.find(':');
  // Without a colon the position is npos and the host is the whole authority. A bracketed IPv6
  // address such as "[::1]" is cut at its first colon and fails as a port.
  std::string_view host = authority.substr(0, colon);
  std::optional<std::uint16_t> port;
  if (colon != std::string_view::npos) {
    port = port_number(authority.substr(colon + 1));
    if (!port) return false;
  }
  if (!valid_host(host)) return false;
  std::string rebuilt = std::string(scheme) + std::string(host);
  if (port) rebuilt += ":" + std::to_string(*port);
  return rebuilt == origin;
}

// Nothing is escaped or checked here, so the identifier must already have passed canonical_uuid
// and the origin valid_social_origin.
std::string launch_url(std::string_view origin, const std::optional<std::string>& space_id) {
  std::string url = std::string(origin) + std::string(join_path);
  if (space_id) url += "#" + std::string(space_fragment) + *space_id;
  return url;
}

json::Value answer(std::string_view status, std::string_view reason) {
  return json::Value{{"reason", reason}, {"schemaVersion", 1}, {"status", status}};
}

json::Value social_open(const json::Value& request, const std::optional<std::string>& origin,
                        const shell::OpenerCommand& opener) {
  // The request's own text is bounded and searched for a token before its shape is looked at.
  std::string text = json::compact(request);
  if (text.size() > social_request_max) return answer("refused", "social_open_too_long");
  if (text.find(token_mark) != std::string::npos) {
    return answer("refused", "social_open_secret_refused");
  }

  const auto invalid = answer("refused", "social_open_request_invalid");
  if (!exact_keys(request, {"schemaVersion", "target"})) return invalid;
  const json::Value& version = request["schemaVersion"];
  // An integer 1 however it was read (1.0 and "1" are not).
  if (!version.is_number_integer() || version.get<std::int64_t>() != 1) return invalid;
  const json::Value& target = request["target"];
  if (!target.is_object() || !target.contains("kind") || !target["kind"].is_string()) {
    return invalid;
  }
  const auto& kind = target["kind"].get_ref<const std::string&>();
  std::optional<std::string> space_id;
  if (kind == "entry") {
    // A "spaceId" sent along with an entry target makes the request invalid; it is not silently
    // dropped.
    if (!exact_keys(target, {"kind"})) return invalid;
  } else if (kind == "space") {
    if (!exact_keys(target, {"kind", "spaceId"})) return invalid;
    const json::Value& id = target["spaceId"];
    if (!id.is_string() || !canonical_uuid(id.get_ref<const std::string&>())) {
      // A badly formed identifier gets its own reason, while a missing or extra key counts as an
      // invalid request.
      return answer("refused", "social_open_space_invalid");
    }
    space_id = id.get<std::string>();
  } else {
    return answer("refused", "social_open_target_unsupported");
  }

  // The origin is looked at only once the request is known to be good, so a bad request is
  // "refused" even where no origin is set. "unavailable" is kept for a sound request that cannot
  // be carried out.
  if (!origin) return answer("unavailable", "social_origin_unset");
  if (!valid_social_origin(*origin)) return answer("unavailable", "social_origin_invalid");

  std::string url = launch_url(*origin, space_id);
  if (auto refused = read_back(url, *origin, space_id)) return answer("refused", *refused);

  if (!shell::opener_opened(opener, url)) {
    return answer("unavailable", "social_open_browser_unavailable");
  }
  return answer("opened", "social_open_started");
}

}  // namespace wf::social
