// The URL helper: libcurl's reading and rewriting of URLs, a browser's reading of hosts, the
// percent-encode sets and the invisible formatting characters.

#include "core/url.hpp"

#include <gtest/gtest.h>

namespace {

using wf::url::EncodeSet;
using wf::url::HostVerdict;
using wf::url::Part;
using wf::url::Url;

TEST(Url, ReadsAndRewritesParts) {
  auto url = Url::parse("https://u:p@Hub.example:443/a/../b?x=1#top");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->get(Part::scheme), "https");
  EXPECT_EQ(url->get(Part::user), "u");
  // Parsing keeps the host's case; lower-casing is left to read_host().
  EXPECT_EQ(url->get(Part::host), "Hub.example");
  EXPECT_EQ(url->get(Part::port), "443");
  // The dot segments are already resolved here: /a/../b has become /b.
  EXPECT_EQ(url->get(Part::path), "/b");
  EXPECT_EQ(url->get(Part::query), "x=1");
  EXPECT_EQ(url->get(Part::fragment), "top");
  ASSERT_TRUE(url->set(Part::host, std::string("localhost")));
  // With true the port is dropped because 443 is the default for https; with false it stays as
  // written. The new host leaves the user, password, path and query alone.
  EXPECT_EQ(url->text(true), "https://u:p@localhost/b?x=1#top");
  EXPECT_EQ(url->text(false), "https://u:p@localhost:443/b?x=1#top");
  // Setting a part to nullopt removes it, so has() then denies it.
  ASSERT_TRUE(url->set(Part::fragment, std::nullopt));
  EXPECT_FALSE(url->has(Part::fragment));
}

TEST(Url, AppendsQueryPairsBeforeTheFragment) {
  auto url = Url::parse("https://hub/v1/x?a=1#f");
  ASSERT_TRUE(url);
  // The pair comes without a separator; append_query() puts the & after the existing a=1 itself.
  ASSERT_TRUE(url->append_query("b=2"));
  EXPECT_EQ(url->text(), "https://hub/v1/x?a=1&b=2#f");
}

TEST(Url, RefusesWithLibcurlsWords) {
  // In turn: no scheme, no host, a port above 65535 and an unclosed IPv6 bracket.
  for (const char* text : {"not a url", "https://", "https://hub:99999/", "https://[::1/"}) {
    auto url = Url::parse(text);
    ASSERT_FALSE(url) << text;
    // Only a non-empty message is asked for, so a libcurl that words its errors differently still
    // passes.
    EXPECT_FALSE(url.error().empty()) << text;
  }
}

TEST(Url, ReadsHostsAsABrowserDoes) {
  struct Case {
    const char* host;
    HostVerdict verdict;
    // Empty unless the verdict is accepted.
    const char* read;
  };
  // Percent escapes are decoded before judging, so h%75b reads as hub and %00 is refused. A
  // numeric last label makes the host an IPv4 address, which is why a.1 is refused while
  // 0xffffffff01g is a plain name. The largest value is 4294967295, and leading zeros do not count
  // towards it. Cut to 32 bits, 0xffffffff01 would pass as 0xffffff01, so overflow must be
  // noticed. Accepted numbers keep their spelling: 0x7f.1 is not rewritten as 127.0.0.1.
  const Case cases[] = {
      {"Hub.Example", HostVerdict::accepted, "hub.example"},
      {"h%75b", HostVerdict::accepted, "hub"},
      {"0x7f.1", HostVerdict::accepted, "0x7f.1"},
      {"[::1]", HostVerdict::accepted, "[::1]"},
      {"a!b", HostVerdict::accepted, "a!b"},
      {"1.2.3.256", HostVerdict::refused, ""},
      {"0xffffffff", HostVerdict::accepted, "0xffffffff"},
      {"4294967295", HostVerdict::accepted, "4294967295"},
      {"0x0000000000000000000001", HostVerdict::accepted, "0x0000000000000000000001"},
      // A number too large for an address is an invalid address, however far it overflows.
      {"0xffffffff00", HostVerdict::refused, ""},
      {"0xffffffff01", HostVerdict::refused, ""},
      {"0x100000000", HostVerdict::refused, ""},
      {"0xfffffffffffffffffffff", HostVerdict::refused, ""},
      {"a.0xffffffff01", HostVerdict::refused, ""},
      {"1.2.3.0xffffffff01", HostVerdict::refused, ""},
      {"99999999999999999999999", HostVerdict::refused, ""},
      {"077777777777777", HostVerdict::refused, ""},
      {"0xffffffff01g", HostVerdict::accepted, "0xffffffff01g"},
      {"a.1", HostVerdict::refused, ""},
      {"[zz]", HostVerdict::refused, ""},
      {"|", HostVerdict::refused, ""},
      {"a<b>", HostVerdict::refused, ""},
      {"%00", HostVerdict::refused, ""},
      {"", HostVerdict::refused, ""},
      {"caf\xC3\xA9", HostVerdict::not_ascii, ""},
      {"caf%C3%A9", HostVerdict::not_ascii, ""},
  };
  for (const auto& c : cases) {
    const auto reading = wf::url::read_host(c.host);
    EXPECT_EQ(reading.verdict, c.verdict) << c.host;
    EXPECT_EQ(reading.host, c.read) << c.host;
  }
}

TEST(Url, PercentEncodesBySet) {
  // The final % stays as it is, so text that already holds escapes is not encoded twice.
  EXPECT_EQ(wf::url::percent_encode("a b\"<>`{}?%", EncodeSet::path), "a%20b%22%3C%3E%60%7B%7D%3F%");
  // The quote and the backtick swap roles between this set and the fragment set below; the
  // question mark stays in both.
  EXPECT_EQ(wf::url::percent_encode("a b'?`", EncodeSet::special_query), "a%20b%27?`");
  EXPECT_EQ(wf::url::percent_encode("a b'?`", EncodeSet::fragment), "a%20b'?%60");
  // These characters would otherwise end or split the userinfo.
  EXPECT_EQ(wf::url::percent_encode("u:@/|", EncodeSet::userinfo), "u%3A%40%2F%7C");
  // Control characters and non-ASCII text are encoded byte by byte, so the two-byte é gives two
  // escapes.
  EXPECT_EQ(wf::url::percent_encode("\x01\x7F\xC3\xA9", EncodeSet::fragment), "%01%7F%C3%A9");
}

TEST(Url, FindsInvisibleFormattingCharacters) {
  EXPECT_TRUE(wf::url::has_format_character("a\xE2\x80\x8B"));         // U+200B
  // The literal is split because a hex escape would swallow the letters abc as further digits.
  EXPECT_TRUE(wf::url::has_format_character("\xE2\x80\xAE" "abc"));    // U+202E
  EXPECT_TRUE(wf::url::has_format_character("\xF3\xA0\x81\xBF"));      // U+E007F
  EXPECT_FALSE(wf::url::has_format_character("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  // Malformed bytes are not judged here; a truncated U+200B is not one.
  EXPECT_FALSE(wf::url::has_format_character("\xE2\x80"));
  // 0xFF begins no UTF-8 character and the bytes after it are cut short, so neither counts as a
  // match.
  EXPECT_FALSE(wf::url::has_format_character("\xFF\xE2\x80"));
}

}  // namespace
