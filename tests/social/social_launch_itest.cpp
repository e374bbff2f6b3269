// Opening the social service: the ten answers of social_open with a fake opener that records
// the address it was given, the origin rules, and the address forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "social/social_launch.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::json::Value;

// A lower-case version 4 UUID: the 4 that opens the third group is the version and the 9 that
// opens the fourth is the variant. The space id cases below change one feature of it at a time.
constexpr const char* space = "3f2a9c1e-7b4d-4e8a-9f6c-1d2e3f4a5b6c";
constexpr const char* origin = "https://social.example.test";

Value entry() { return {{"schemaVersion", 1}, {"target", {{"kind", "entry"}}}}; }
// Takes a JSON value instead of a string so that a case can pass an id of the wrong type, such as
// the number 7.
Value space_target(Value id) {
  return {{"schemaVersion", 1}, {"target", {{"kind", "space"}, {"spaceId", std::move(id)}}}};
}

// Each test gets its own home, and open() writes the opener script anew on every call, so a case
// can choose the exit status.
class SocialOpen : public ::testing::Test {
 protected:
  // An opener that writes its one argument into a file and exits with `status`.
  wf::shell::OpenerCommand opener(int status) {
    // The path is set only here, so opened() has a file to read only after an open() whose opener
    // ran.
    log = home.root() / "opened.txt";
    // printf '%s' adds no newline, so the file holds the exact bytes of the address and can be
    // compared whole. A later run overwrites the file, which leaves just the latest address.
    auto path = home.write_script(
        "opener", "printf '%s' \"$1\" > '" + log.string() + "'\nexit " + std::to_string(status) + "\n");
    return {path.string(), {}};
  }
  std::string opened() const { return wf::test::read_file(log); }
  // A nullopt origin stands for a machine with none configured; leaving the argument out gives the
  // valid test origin.
  Value open(const Value& request, std::optional<std::string> configured = std::string(origin),
             int status = 0) {
    return wf::social::social_open(request, configured, opener(status));
  }

  wf::test::TempHome home;
  fs::path log;
};

// The answers are compared as whole values, so a surplus or missing key fails a test as much as a
// wrong reason does.
Value answer(const char* status, const char* reason) {
  return {{"reason", reason}, {"schemaVersion", 1}, {"status", status}};
}

TEST_F(SocialOpen, TheEntryAndASpaceOpenTheirAddresses) {
  EXPECT_EQ(open(entry()), answer("opened", "social_open_started"));
  EXPECT_EQ(opened(), std::string(origin) + "/social/join");
  // The configured port must survive into the address, and the space id travels in the fragment
  // after the path.
  EXPECT_EQ(open(space_target(space), "https://social.example.test:8443"),
            answer("opened", "social_open_started"));
  EXPECT_EQ(opened(), std::string("https://social.example.test:8443/social/join#space=") + space);
  // Pins the serialized form too: no spaces, and the keys in alphabetical order.
  EXPECT_EQ(wf::json::compact(answer("opened", "social_open_started")),
            R"({"reason":"social_open_started","schemaVersion":1,"status":"opened"})");
}

TEST_F(SocialOpen, RefusalsAndUnavailabilityOpenNothing) {
  std::string padding(2048, 'p');
  Value long_request = entry();
  // The right side is evaluated before the note key is created, so the size is that of the plain
  // entry, 45 bytes. The 10 are the bytes of ,"note":"" around the text: 45 + 10 + 1993 letters
  // make 2048.
  long_request["target"]["note"] = padding.substr(0, 2048 - wf::json::compact(long_request).size() - 10);
  ASSERT_EQ(wf::json::compact(long_request).size(), 2048u);
  Value too_long = long_request;
  // One more letter gives 2049 bytes, the first size that is refused for its length.
  too_long["target"]["note"] = too_long["target"]["note"].get<std::string>() + "x";

  struct Case {
    const char* name;
    Value request;
    std::optional<std::string> origin;
    int opener_status;
    Value expected;
  };
  // Several cases break two rules at once and so pin the order of the checks. The 2,049-byte
  // request also has an extra key but is answered as too long, the token mark wins over a
  // malformed shape and over a bad space id, and a malformed request is refused before the unset
  // origin is noticed.
  const std::vector<Case> cases = {
      {"compact text of 2,049 bytes", too_long, origin, 0, answer("refused", "social_open_too_long")},
      {"compact text of 2,048 bytes, extra key", long_request, origin, 0,
       answer("refused", "social_open_request_invalid")},
      {"token mark, otherwise malformed", Value{{"x", "zelph_abc"}}, origin, 0,
       answer("refused", "social_open_secret_refused")},
      {"token mark in a space id", space_target("zelph_"), origin, 0,
       answer("refused", "social_open_secret_refused")},
      {"a third key", Value{{"schemaVersion", 1}, {"target", {{"kind", "entry"}}}, {"x", 1}}, origin, 0,
       answer("refused", "social_open_request_invalid")},
      {"schemaVersion 2", Value{{"schemaVersion", 2}, {"target", {{"kind", "entry"}}}}, origin, 0,
       answer("refused", "social_open_request_invalid")},
      {"schemaVersion 1.0", Value{{"schemaVersion", 1.0}, {"target", {{"kind", "entry"}}}}, origin, 0,
       answer("refused", "social_open_request_invalid")},
      {"schemaVersion \"1\"", Value{{"schemaVersion", "1"}, {"target", {{"kind", "entry"}}}}, origin, 0,
       answer("refused", "social_open_request_invalid")},
      {"not an object", Value::array(), origin, 0, answer("refused", "social_open_request_invalid")},
      {"kind not text", Value{{"schemaVersion", 1}, {"target", {{"kind", 1}}}}, origin, 0,
       answer("refused", "social_open_request_invalid")},
      {"entry with a space id", Value{{"schemaVersion", 1}, {"target", {{"kind", "entry"}, {"spaceId", space}}}},
       origin, 0, answer("refused", "social_open_request_invalid")},
      {"space without its id", Value{{"schemaVersion", 1}, {"target", {{"kind", "space"}}}}, origin, 0,
       answer("refused", "social_open_request_invalid")},
      {"kind room", Value{{"schemaVersion", 1}, {"target", {{"kind", "room"}}}}, origin, 0,
       answer("refused", "social_open_target_unsupported")},
      {"upper-case space id", space_target("3F2A9C1E-7B4D-4E8A-9F6C-1D2E3F4A5B6C"), origin, 0,
       answer("refused", "social_open_space_invalid")},
      {"space id a number", space_target(7), origin, 0, answer("refused", "social_open_space_invalid")},
      {"nil space id", space_target("00000000-0000-0000-0000-000000000000"), origin, 0,
       answer("refused", "social_open_space_invalid")},
      {"version 0", space_target("3f2a9c1e-7b4d-0e8a-9f6c-1d2e3f4a5b6c"), origin, 0,
       answer("refused", "social_open_space_invalid")},
      {"variant c", space_target("3f2a9c1e-7b4d-4e8a-cf6c-1d2e3f4a5b6c"), origin, 0,
       answer("refused", "social_open_space_invalid")},
      {"no origin", entry(), std::nullopt, 0, answer("unavailable", "social_origin_unset")},
      {"malformed request before no origin", Value::array(), std::nullopt, 0,
       answer("refused", "social_open_request_invalid")},
      {"opener fails", entry(), origin, 1, answer("unavailable", "social_open_browser_unavailable")},
  };
  for (const auto& c : cases) {
    // Clears what an earlier case may have left, so that a file found afterwards comes from this
    // case. Removing a file that is not there is no error.
    fs::remove(home.root() / "opened.txt");
    EXPECT_EQ(open(c.request, c.origin, c.opener_status), c.expected) << c.name;
    // The failing opener writes its argument before it exits with 1, so its file is expected. In
    // the other cases the opener must not have run at all.
    if (c.expected["status"] != "unavailable" || c.expected["reason"] != "social_open_browser_unavailable") {
      EXPECT_FALSE(fs::exists(home.root() / "opened.txt")) << c.name;
    }
  }
}

TEST_F(SocialOpen, OriginRules) {
  // Each entry breaks the strict form in its own way: a trailing slash, the default port spelled
  // out, a port with a leading zero, an upper-case host, an address part above 255. Compare
  // host.9abc here with a-b.c0 in the accepted list below: a digit may end the last label there,
  // but it does not begin it.
  const std::vector<std::string> invalid = {
      "http://social.example.test",     "https://social.example.test/",
      "https://social.example.test:443", "https://social.example.test:0",
      "https://social.example.test:08443", "https://social.example.test:65536",
      "https://Social.example.test",    "https://social_x.example.test",
      "https://[::1]",                  "https://1.2.3.256",
      "https://01.2.3.4",               "https://1.2.3",
      "https://host.9abc",              "https://user@social.example.test",
      "https://social.example.test:",   "https://-a.example.test",
      "https://a..example.test",        "https://",
      "https://social.example.test:+80", "https://social.example.test#x",
      "https://" + std::string(249, 'a'),
  };
  // Checks the rule by itself and then through social_open, which must report a bad origin as
  // unavailable and not as a refused request.
  for (const auto& o : invalid) {
    EXPECT_FALSE(wf::social::valid_social_origin(o)) << o;
    EXPECT_EQ(open(entry(), o), answer("unavailable", "social_origin_invalid")) << o;
  }
  for (const std::string o : {"https://social.example.test:8443", "https://10.0.0.1",
                              "https://localhost", "https://a-b.c0"}) {
    EXPECT_TRUE(wf::social::valid_social_origin(o)) << o;
  }
}

// Calls social_open directly because open() would first write a working script. An opener that
// cannot be started gives the same answer as one that exits with 1.
TEST_F(SocialOpen, AMissingOpenerIsUnavailable) {
  wf::shell::OpenerCommand missing{(home.root() / "no-such-opener").string(), {}};
  EXPECT_EQ(wf::social::social_open(entry(), std::string(origin), missing),
            answer("unavailable", "social_open_browser_unavailable"));
}

TEST(SocialLaunchParts, PortsAndIdentifiers) {
  EXPECT_EQ(wf::social::port_number("8443"), 8443);
  EXPECT_EQ(wf::social::port_number("65535"), 65535);
  // 443 is refused although it is a valid port number, which matches the origin rule above; 012
  // fails for its leading zero and 65536 for being one past the range.
  for (const char* bad : {"", "0", "443", "65536", "012", "123456", "-1", "8a"}) {
    EXPECT_FALSE(wf::social::port_number(bad)) << bad;
  }
  EXPECT_TRUE(wf::social::canonical_uuid(space));
  EXPECT_FALSE(wf::social::canonical_uuid("{3f2a9c1e-7b4d-4e8a-9f6c-1d2e3f4a5b6c}"));
  EXPECT_EQ(wf::social::launch_url("https://o", std::nullopt), "https://o/social/join");
  EXPECT_TRUE(wf::social::exact_keys(Value{{"a", 1}, {"b", 2}}, {"a", "b"}));
  // The number of keys is right here and one name is wrong, so counting the keys would not be
  // enough.
  EXPECT_FALSE(wf::social::exact_keys(Value{{"a", 1}, {"c", 2}}, {"a", "b"}));
}

}  // namespace
