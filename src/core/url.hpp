#pragma once
// URLs: parsing, reading and rewriting them with libcurl's URL API, and the few rules of the
// browsers' URL Standard that a check must share with the browser a link is handed to (which
// hosts it accepts, how it percent-encodes), where libcurl reads URLs by its own rules.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

// libcurl's handle type, declared here so that users of this header need not include curl.
struct Curl_URL;

namespace wf::url {

enum class Part { scheme, user, password, host, port, path, query, fragment };

// A parsed absolute URL held by libcurl. Any scheme is accepted; a URL without a host is not.
class Url {
 public:
  // The text parsed; the error is libcurl's own description of what is wrong.
  static Result<Url> parse(const std::string& text);

  Url(Url&&) noexcept = default;
  Url& operator=(Url&&) noexcept = default;
  ~Url();

  // A part as it is held (still percent-encoded); nothing when the URL has none.
  std::optional<std::string> get(Part part) const;
  bool has(Part part) const { return get(part).has_value(); }
  // Replaces a part; nothing clears it.
  Status set(Part part, const std::optional<std::string>& value);
  // Adds "name=value" pairs, already encoded, to the query ("&" between them).
  Status append_query(const std::string& pairs);
  // The whole URL; a port that is the scheme's default is left out when asked.
  Result<std::string> text(bool drop_default_port = false) const;

 private:
  struct Free {
    void operator()(Curl_URL* handle) const;
  };
  explicit Url(Curl_URL* handle) : m_handle(handle) {}
  std::unique_ptr<Curl_URL, Free> m_handle;
};

// How a browser reads the host of an http or https URL.
enum class HostVerdict {
  accepted,   // a name, an IPv4 address (in any of its spellings) or a bracketed IPv6 address
  refused,    // no browser opens it: a forbidden character, a broken address, nothing at all
  not_ascii,  // an international name, which this reading does not interpret
};

struct HostReading {
  HostVerdict verdict;
  // When accepted: the host percent-decoded and in lower case (IPv6 in its brackets as given).
  std::string host;
};

HostReading read_host(std::string_view text);

// The percent-encode sets of the URL Standard that an https URL uses.
enum class EncodeSet { fragment, special_query, path, userinfo };

// Every byte of the set (and every byte outside printable ASCII) as %XX; "%" itself is kept.
std::string percent_encode(std::string_view text, EncodeSet set);

// Whether UTF-8 text holds an invisible formatting character (Unicode's Cf category: zero-width
// spaces and joiners, direction marks and overrides, the byte order mark, …), which can make
// a link read as going somewhere it does not. Malformed bytes are not judged here.
bool has_format_character(std::string_view text);

}  // namespace wf::url
