// Which page addresses from the daemon are handed to the browser: the verdicts the check has
// always given, and the https addresses it refuses because a browser would refuse their host or
// because invisible formatting characters could disguise where they go.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/inline_asks.hpp"

namespace {

struct PageUrlCase {
  std::string url;
  bool openable;
};

void expect_verdicts(const std::vector<PageUrlCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(wf::shell::page_url_openable(c.url), c.openable) << c.url;
  }
}

TEST(PageUrl, KeepsItsVerdicts) {
  expect_verdicts({
      {"https://example.com/account", true},
      {"https://example.com", true},
      {"https://example.com:8443/x", true},
      {"http://localhost:8080/account", true},
      {"http://127.0.0.1:1/", true},
      {"http://localhost/account", false},
      {"http://localhost:/account", false},
      {"http://127.0.0.1/", false},
      {"http://example.com:80/", false},
      {"http://[::1]:8080/", false},
      {"http://LOCALHOST:8080/", false},
      {"http://localhost.evil.example:80/", false},
      {"http://127.0.0.1.evil.example:80/", false},
      {"http://localhost:99999/", false},
      {"http://localhost:80a/", false},
      {"http://localhost:@evil.example/", false},
      {"http://localhost:80@evil.example/", false},
      {"http://127.0.0.1:8080@evil.example:80/", false},
      {"https://user:pass@example.com/", false},
      {"http://localhost:8080\\@evil.example/", false},
      {"HTTPS://example.com/", false},
      {"ftp://example.com/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:example.com", false},
      {"https://", false},
      {"https://:443/", false},
      {"https://[::1/", false},
      {"", false},
      {"https://a.example/ x", false},
      {"https://a.example/\x09x", false},
      {"https://a.example/\xC2\xA0", false},
      {"https://a.example/\xE2\x80\xA8", false},
      {"https://a.example/\xE3\x80\x80", false},
      {"https://a.example/\xC2\x85", false},
      {"https://a.example/\x7F", false},
      {"https://a.example/\x01", false},
      {"https://a.example/\xFF", false},
      {"https://a.example/caf\xC3\xA9", true},
      {"https://a.example?x=1", true},
      {"https://a.example#f", true},
      {"https://a.example/\\x", true},
      {"https://a.example\\x", false},
      {"https://[::1]/", true},
      {"https://[::1]:8443/", true},
      {"https://[::1]x/", false},
      {"https://[::1]:/", false},
      {"https://a.example:/", false},
      {"https://a.example:0/", true},
      {"https://a.example:65535/", true},
      {"https://a.example:65536/", false},
      {"https://a.example:000443/", false},
      {"https://a:b:c/", false},
      {"https://a.example:1:2/", false},
      {"https://exa!mple.com/", true},
      {"https://a_b.example/", true},
      {"https://a$b/", true},
      {"https://a+b/", true},
      {"https://a*b/", true},
      {"https://caf\xC3\xA9.example/", true},
      {"https://a.example/%zz", true},
      {"https://a.example/a\"b", true},
      {"https://a.example/<x>", true},
      {"https://0x7f.1/", true},
      {"https://%41.example/", true},
      {"https://a%2eexample/", true},
      {"https:///a.example/", false},
      {"https://a{b}/", true},
      {"https://a\"b/", true},
      {"https://a`b/", true},
      {"https://a'b/", true},
      {"https://a.example/\xF0\x9F\x98\x80", true},
  });
}

TEST(PageUrl, RefusesHostsABrowserWouldRefuse) {
  expect_verdicts({
      {"https://[]/", false},
      {"https://[zz]/", false},
      {"https://1.2.3.256/", false},
      {"https://256.256.256.256/", false},
      {"https://0xffffffff00", false},
      {"https://0xffffffff01", false},
      {"https://0xffffffff01/", false},
      {"https://a.1/", false},
      {"https://09/", false},
      {"https://|", false},
      {"https://a<b>/", false},
      {"https://%00/", false},
      {"https://a|b/", false},
      {"https://a^b/", false},
      {"https://a%b/", false},
  });
}

TEST(PageUrl, RefusesInvisibleFormattingCharacters) {
  expect_verdicts({
      {"https://a.example/#\xE2\x80\x8B", false},
      {"https://exa\xE2\x80\x8Bmple.com/", false},
      {"https://example.com/\xE2\x80\xAE" "fdp.exe", false},
      {"https://\xEF\xBB\xBF" "a.example/", false},
      {"https://a.example/\xE2\x81\xA0", false},
      {"https://a.example/\xE2\x80\x8F", false},
      {"https://a.example/\xE2\x80\xAA", false},
      {"https://a.example/\xE2\x81\xA4", false},
      {"https://a.example/\xC2\xAD", false},
      {"https://a.example/\xD8\x80", false},
      {"https://a.example/\xF3\xA0\x80\x81", false},
      {"https://a.example/\xE2\x81\xA6", false},
      {"http://localhost:8080/\xE2\x80\x8B", false},
      {"https://a.example/?q=\xE2\x80\x8D", false},
      // Visible neighbours of the formatting characters stay openable.
      {"https://a.example/\xE2\x80\x90", true},      // U+2010 hyphen
      {"https://a.example/\xE2\x81\xB0", true},      // U+2070 superscript zero
      {"https://a.example/\xC2\xAC", true},          // U+00AC not sign
      {"https://a.example/\xEF\xBB\xBE", true},      // U+FEFE
  });
}

}  // namespace
