// The loopback request base of a hub created on this machine: the advertised https URL with
// its host replaced, serialised the way the URL Standard does; anything else stays as written.

#include "hub/localhost_url.hpp"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
  const char* input;
  std::optional<std::string> output;  // nothing: the caller keeps the text unchanged
};

class LocalhostUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(LocalhostUrl, RewritesOnlyParsableHttpsUrlsWithAnotherHost) {
  EXPECT_EQ(wf::hub::with_localhost_host(GetParam().input), GetParam().output) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalhostUrl,
    ::testing::Values(
        UrlCase{"https://192.0.2.10:8443", "https://localhost:8443/"},
        UrlCase{"https://hub.example/api/v1/?q=1#top", "https://localhost/api/v1/?q=1#top"},
        UrlCase{"https://hub.example:443/x", "https://localhost/x"},
        UrlCase{"HTTPS://HUB.Example", "https://localhost/"},
        UrlCase{"  https://hub.example/\t ", "https://localhost/"},
        UrlCase{"https://u:p@hub:1/a/../b/./c", "https://u:p@localhost:1/b/c"},
        UrlCase{"https://[2001:db8::1]:8443/p", "https://localhost:8443/p"},
        UrlCase{"https:\\\\hub\\a\\b", "https://localhost/a/b"},
        UrlCase{"https://hub/a b?c d#e f", "https://localhost/a%20b?c%20d#e%20f"},
        UrlCase{"https://hub/a/%2e%2E", "https://localhost/"},
        UrlCase{"https://0x7f.1:9", "https://localhost:9/"},
        UrlCase{"https://localhost:8443", std::nullopt},
        UrlCase{"https://LocalHost/", std::nullopt},
        UrlCase{"http://192.0.2.10:8443", std::nullopt}, UrlCase{"hub.example:8443", std::nullopt},
        UrlCase{"not a url", std::nullopt}, UrlCase{"https://", std::nullopt},
        UrlCase{"https://hub:99999/", std::nullopt}, UrlCase{"https://hub:8x/", std::nullopt},
        UrlCase{"https://1.2.3.256/", std::nullopt}, UrlCase{"https://[::1/", std::nullopt},
        UrlCase{"https://hu b/", std::nullopt}, UrlCase{"https://user@/", std::nullopt}));

// The verdicts of the browser's reading of an https URL, case by case: the host's spellings
// (IPv4 numbers, IPv6, percent-escapes, forbidden characters), ports, user information, the
// slashes after the scheme, dot segments and the encoding of path, query and fragment.
INSTANTIATE_TEST_SUITE_P(
    Browser, LocalhostUrl,
    ::testing::Values(
        UrlCase{"https://hub", "https://localhost/"},
        UrlCase{"https://hub/", "https://localhost/"},
        UrlCase{"https://hub:/", "https://localhost/"},
        UrlCase{"https://hub:0443/", "https://localhost/"},
        UrlCase{"https://hub:00443/x", "https://localhost/x"},
        UrlCase{"https://hub:65535/", "https://localhost:65535/"},
        UrlCase{"https://hub:65536/", std::nullopt},
        UrlCase{"https:hub/x", "https://localhost/x"},
        UrlCase{"https:/hub/x", "https://localhost/x"},
        UrlCase{"https:///hub/x", "https://localhost/x"},
        UrlCase{"https://hub?x=1", "https://localhost/?x=1"},
        UrlCase{"https://hub#f", "https://localhost/#f"},
        UrlCase{"https://hub/?", "https://localhost/?"},
        UrlCase{"https://hub/#", "https://localhost/#"},
        UrlCase{"https://hub/a?b#c?d", "https://localhost/a?b#c?d"},
        UrlCase{"https://hub/a\\b?c\\d#e\\f", "https://localhost/a/b?c\\d#e\\f"},
        UrlCase{"https://hub/%41%zz", "https://localhost/%41%zz"},
        UrlCase{"https://hub/\"<>`{}", "https://localhost/%22%3C%3E%60%7B%7D"},
        UrlCase{"https://hub/?'\"<>", "https://localhost/?%27%22%3C%3E"},
        UrlCase{"https://hub/#`\"<>", "https://localhost/#%60%22%3C%3E"},
        UrlCase{"https://hub/caf\xC3\xA9", "https://localhost/caf%C3%A9"},
        UrlCase{"https://hub/a\x01z", "https://localhost/a%01z"},
        UrlCase{"https://hub/a\x7Fz", "https://localhost/a%7Fz"},
        UrlCase{"https://hub/./", "https://localhost/"},
        UrlCase{"https://hub/../../a", "https://localhost/a"},
        UrlCase{"https://hub/a/..", "https://localhost/"},
        UrlCase{"https://hub/a/.", "https://localhost/a/"},
        UrlCase{"https://hub//a//b/", "https://localhost//a//b/"},
        UrlCase{"https://HUB.EXAMPLE.COM./", "https://localhost/"},
        UrlCase{"https://1.2.3.4/", "https://localhost/"},
        UrlCase{"https://1.2.3/", "https://localhost/"},
        UrlCase{"https://4294967295/", "https://localhost/"},
        UrlCase{"https://4294967296/", std::nullopt},
        UrlCase{"https://0x100000000/", std::nullopt},
        UrlCase{"https://1.2.3.4.5/", std::nullopt},
        UrlCase{"https://1.2.3.4./", "https://localhost/"},
        UrlCase{"https://a.1/", std::nullopt},
        UrlCase{"https://a.0x1/", std::nullopt},
        UrlCase{"https://a.0x/", std::nullopt},
        UrlCase{"https://09/", std::nullopt},
        UrlCase{"https://0x/", "https://localhost/"},
        UrlCase{"https://a.b1/", "https://localhost/"},
        UrlCase{"https://[::1]/", "https://localhost/"},
        UrlCase{"https://[::1]:443/", "https://localhost/"},
        UrlCase{"https://[::ffff:1.2.3.4]/", "https://localhost/"},
        UrlCase{"https://[1::2::3]/", std::nullopt},
        UrlCase{"https://[fe80::1%25eth0]/", std::nullopt},
        UrlCase{"https://h%75b/", "https://localhost/"},
        UrlCase{"https://%6cocalhost/", std::nullopt},
        UrlCase{"https://h%2fb/", std::nullopt},
        UrlCase{"https://h%zzb/", std::nullopt},
        UrlCase{"https://a!b/", "https://localhost/"},
        UrlCase{"https://a$b/", "https://localhost/"},
        UrlCase{"https://a'b/", "https://localhost/"},
        UrlCase{"https://a*b/", "https://localhost/"},
        UrlCase{"https://a+b/", "https://localhost/"},
        UrlCase{"https://a,b/", "https://localhost/"},
        UrlCase{"https://a;b/", "https://localhost/"},
        UrlCase{"https://a=b/", "https://localhost/"},
        UrlCase{"https://a&b/", "https://localhost/"},
        UrlCase{"https://a(b)/", "https://localhost/"},
        UrlCase{"https://a_b/", "https://localhost/"},
        UrlCase{"https://a~b/", "https://localhost/"},
        UrlCase{"https://a|b/", std::nullopt},
        UrlCase{"https://a^b/", std::nullopt},
        UrlCase{"https://a<b>/", std::nullopt},
        UrlCase{"https://a\"b/", "https://localhost/"},
        UrlCase{"https://a`b/", "https://localhost/"},
        UrlCase{"https://a{b}/", "https://localhost/"},
        UrlCase{"https://caf\xC3\xA9.example/", std::nullopt},
        UrlCase{"https://xn--caf-dma.example/", "https://localhost/"},
        UrlCase{"https://u@hub/", "https://u@localhost/"},
        UrlCase{"https://:p@hub/", "https://:p@localhost/"},
        UrlCase{"https://@hub/", "https://localhost/"},
        UrlCase{"https://u:@hub/", "https://u@localhost/"},
        UrlCase{"https://u p:q r@hub/", "https://u%20p:q%20r@localhost/"},
        UrlCase{"https://u:p:q@hub/", "https://u:p%3Aq@localhost/"},
        UrlCase{"https://a@b@hub/", "https://a%40b@localhost/"},
        UrlCase{"https://u%40x@hub/", "https://u%40x@localhost/"},
        UrlCase{"https://u/x@hub/", "https://localhost/x@hub/"},
        UrlCase{"https://localhost./", "https://localhost/"},
        UrlCase{"https://LOCALHOST:1/", std::nullopt},
        UrlCase{"https://127.0.0.1/", "https://localhost/"},
        UrlCase{"https://hub:443", "https://localhost/"},
        UrlCase{"\x01https://hub/\x1F", "https://localhost/"},
        UrlCase{"ht\x0Atps://hub/", "https://localhost/"},
        UrlCase{"https://h\x09ub/", "https://localhost/"},
        UrlCase{"https://hub/a\x0A" "b", "https://localhost/ab"},
        UrlCase{"https ://hub/", std::nullopt},
        UrlCase{"https//hub/", std::nullopt},
        UrlCase{"https:", std::nullopt},
        UrlCase{"https:/", std::nullopt},
        UrlCase{"https:?x", std::nullopt},
        UrlCase{"https://?x", std::nullopt},
        UrlCase{"https://#x", std::nullopt},
        UrlCase{"https://:443/", std::nullopt},
        UrlCase{"https://hub:+1/", std::nullopt},
        UrlCase{"https://hub:-1/", std::nullopt},
        UrlCase{"https://hub: 1/", std::nullopt},
        UrlCase{"https://hub/ x ", "https://localhost/%20x"},
        UrlCase{"HtTpS://Hub/", "https://localhost/"},
        UrlCase{"https+x://hub/", std::nullopt},
        UrlCase{"https://0/", "https://localhost/"},
        UrlCase{"https://0.0.0.0/", "https://localhost/"},
        UrlCase{"https://255.255.255.255/", "https://localhost/"},
        UrlCase{"https://256.1/", std::nullopt},
        UrlCase{"https://1.256/", "https://localhost/"},
        UrlCase{"https://1.65536/", "https://localhost/"},
        UrlCase{"https://1.2.65536/", std::nullopt},
        UrlCase{"https://0x7f000001/", "https://localhost/"},
        UrlCase{"https://017700000001/", "https://localhost/"},
        UrlCase{"https://08/", std::nullopt},
        UrlCase{"https://0.08/", std::nullopt}));

}  // namespace
