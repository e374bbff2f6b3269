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

}  // namespace
