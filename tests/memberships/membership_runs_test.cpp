// What a membership's ceremonies hand their children and how they read what comes back: the
// membership, activation and leave environments, the list of higher daemons, the receipt reader,
// the agent's refusal words, and the rows of the memberships list.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "memberships/join_code.hpp"
#include "memberships/leave.hpp"
#include "memberships/listing.hpp"
#include "memberships/membership_tool.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace wf::memberships;
using wf::json::Value;

// Checks the functions between a membership entry and its child processes with tables of input and
// expected output, without fake daemons or tools. `membership_environment` gives the base list
// that `leave_environment` extends, and `higher_membership_sockets` gives the list that
// `activation_environment` joins into one variable. On the way back, `read_receipt` takes a
// child's output, while `refusal_words`, `agent_refusal_words` and `without_secret` work on the
// words of a failure. Environment lists are mostly compared whole, so order counts as well as
// content. Tests whose result depends on the process environment set it through `ScopedEnv` first,
// so that the machine they run on has no say.
constexpr const char* keychain = "ZELPH_MACOS_KEYCHAIN_DOMAIN";

// The optional fields stay unset: the CA path, the joined node, the notice and the guest profile.
// A test that needs one sets it on the returned entry.
MembershipEntry entry(std::string id, std::string citizenship, std::string socket) {
  MembershipEntry e;
  e.id = std::move(id);
  e.citizenship = std::move(citizenship);
  e.label = "Ann's pool";
  e.hubUrl = "https://ann.example:8443/";
  e.socketPath = std::move(socket);
  // Read from `e.id`, because the parameter `id` has already been moved from.
  e.stateRoot = "/data/wendlefax/memberships/" + e.id;
  e.joinedAt = "2026-12-14T21:34:39Z";
  return e;
}

TEST(MembershipEnvironment, NamesTheRootsFilesAndTheKeychainDomainUnlessOneIsInherited) {
  const EnvList four{
      {"ZELPH_AGENT_STATE_PATH", "/r/guest-1/identity.json"},
      {"ZELPH_AGENT_JOURNAL_PATH", "/r/guest-1/work-journal.json"},
      {"ZELPH_CONTRIBUTION_POLICY_PATH", "/r/guest-1/contribution-policy.json"},
      {"ZELPH_JOIN_CA_OUTPUT_PATH", "/r/guest-1/hub-ca.pem"},
  };
  // The keychain pair comes last, after the four files, and the comparison below depends on that
  // order.
  EnvList five = four;
  five.emplace_back(keychain, "User");
  struct Case {
    const char* name;
    // No value means the variable is unset, which differs from an empty string: an empty domain is
    // still inherited and suppresses the default.
    std::optional<std::string> inherited;
    EnvList expected;
  };
  // The list leaves the domain out when the child will inherit a readable one. Bytes that are not
  // text count as no domain at all, so `User` is added as if the variable were unset.
  const std::vector<Case> cases{
      {"no domain of its own", std::nullopt, five},
      {"a readable domain", "System", four},
      {"an empty but readable domain", "", four},
      {"a domain that is not text", std::string("\xff\xfe"), five},
  };
  for (const auto& c : cases) {
    wf::test::ScopedEnv env;
    if (c.inherited)
      env.set(keychain, *c.inherited);
    else
      env.unset(keychain);
    EXPECT_EQ(membership_environment("/r/guest-1"), c.expected) << c.name;
  }
}

TEST(MembershipEnvironment, PathBytesThatAreNotUtf8BecomeReplacementCharacters) {
  wf::test::ScopedEnv env;
  env.unset(keychain);
  // The single byte `\xff` becomes the three bytes of U+FFFD, and the rest of the path is kept.
  // The state path is the first pair of the list, hence `front`.
  auto pairs = membership_environment(std::string("/r/\xff-root"));
  EXPECT_EQ(pairs.front().second, "/r/\xEF\xBF\xBD-root/identity.json");
  EXPECT_EQ(citizenship_environment("worker"),
            (EnvList{{"ZELPH_MEMBERSHIP_CITIZENSHIP", "worker"}}));
}

TEST(HigherMemberships, AWorkerRanksBelowHomeAndEveryGuestOthersBelowHomeAlone) {
  MembershipsRegistry registry;
  // The worker and the observer stand between the two guests on purpose. The result must skip both
  // and keep the guests in registry order.
  registry.memberships = {
      entry("guest-1", "guest", "/s/g1.sock"), entry("public", "worker", "/s/public.sock"),
      entry("odd", "observer", "/s/odd.sock"), entry("guest-2", "guest", "/s/g2.sock")};
  const MembershipsRegistry empty;
  struct Case {
    const char* citizenship;
    const MembershipsRegistry* registry;
    std::vector<std::string> expected;
  };
  // The worker gets home, `g1` and `g2`. A guest gets home alone although the registry holds other
  // guests, and so does a citizenship the ranking has no rule for. With an empty registry, home is
  // still listed.
  const std::vector<Case> cases{
      {"worker", &registry, {"/home.sock", "/s/g1.sock", "/s/g2.sock"}},
      {"worker", &empty, {"/home.sock"}},
      {"guest", &registry, {"/home.sock"}},
      {"observer", &registry, {"/home.sock"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(higher_membership_sockets("/home.sock", c.citizenship, *c.registry), c.expected)
        << c.citizenship;
  }
}

TEST(ActivationEnvironment, JoinsTheHigherSocketsAndNamesACaOnlyWhenGiven) {
  const std::vector<std::string> higher{"/home.sock", "/s/g1.sock", "/s/g2.sock"};
  // The three sockets become one value separated by commas, with home first. Home is also named in
  // a variable of its own.
  EXPECT_EQ(activation_environment("https://l.example", "worker", "/home.sock", higher,
                                   std::string("/r/public/hub-ca.pem")),
            (EnvList{{"ZELPH_CONTROL_PLANE_URL", "https://l.example"},
                     {"ZELPH_MEMBERSHIP_CITIZENSHIP", "worker"},
                     {"ZELPH_HOME_MEMBERSHIP_SOCKET_PATH", "/home.sock"},
                     {"ZELPH_HIGHER_MEMBERSHIP_SOCKET_PATHS", "/home.sock,/s/g1.sock,/s/g2.sock"},
                     {"ZELPH_TLS_CA_PATH", "/r/public/hub-ca.pem"}}));
  auto without_ca =
      activation_environment("https://a.example", "guest", "/home.sock", {"/home.sock"}, {});
  // An assertion rather than an expectation, because `back` on an empty list would be undefined.
  // Four pairs mean that the CA variable is left out, not passed empty.
  ASSERT_EQ(without_ca.size(), 4u);
  EXPECT_EQ(without_ca.back(), (std::pair<std::string, std::string>{
                                   "ZELPH_HIGHER_MEMBERSHIP_SOCKET_PATHS", "/home.sock"}));
}

TEST(LeaveEnvironment, IsTheMembershipEnvironmentThenTheHubAndItsCa) {
  wf::test::ScopedEnv env;
  env.set(keychain, "System");
  auto guest = entry("guest-1", "guest", "/s/g1.sock");
  // Built with the function under its own test above, so this test checks only what a leave
  // appends. The hub's address keeps its trailing slash.
  EnvList expected = membership_environment(guest.stateRoot);
  expected.emplace_back("ZELPH_CONTROL_PLANE_URL", "https://ann.example:8443/");
  EXPECT_EQ(leave_environment(guest), expected);

  guest.caPath = "/data/wendlefax/memberships/guest-1/hub-ca.pem";
  // The CA goes after the hub, and only once the entry holds one.
  expected.emplace_back("ZELPH_TLS_CA_PATH", *guest.caPath);
  EXPECT_EQ(leave_environment(guest), expected);
  // `expected` has just been found equal to the leave's list, so looking through it is enough to
  // show that a leave hands over no citizenship.
  for (const auto& [name, value] : expected) EXPECT_NE(name, "ZELPH_MEMBERSHIP_CITIZENSHIP");
}

TEST(Receipt, IsTheWholeTrimmedOutputReadAsOneJsonValue) {
  struct Case {
    std::string out;
    std::optional<Value> expected;
  };
  // Any kind of JSON value is a receipt, including an array or a bare string. Anything left over
  // beside the one value spoils it: a log line before it or a second object after it gives
  // nothing, as do blank and cut-off output.
  const std::vector<Case> cases{
      {"\n\n{\"status\":\"activated\"}\n\n", Value{{"status", "activated"}}},
      // A no-break space and a line separator count as white space too.
      {"\xC2\xA0{\"a\":1}\xE2\x80\xA8", Value{{"a", 1}}},
      {"[1,2]", Value{1, 2}},
      {"\"just words\"\n", Value("just words")},
      {"starting the daemon\n{\"status\":\"activated\"}\n", std::nullopt},
      {"{\"a\":1}\n{\"b\":2}\n", std::nullopt},
      {"", std::nullopt},
      {"  \n", std::nullopt},
      {"{\"a\":", std::nullopt},
  };
  for (const auto& c : cases) {
    auto receipt = read_receipt(c.out);
    EXPECT_EQ(receipt.has_value(), c.expected.has_value()) << c.out;
    // Both are tested before they are dereferenced, so a mismatch reported just above does not
    // turn into a crash.
    if (receipt && c.expected) {
      EXPECT_EQ(*receipt, *c.expected) << c.out;
    }
  }
}

TEST(Receipt, RefusalWordsAreTheErrorStreamUntrimmedAndBounded) {
  // Leading spaces and the final newline both survive, unlike in `agent_refusal_words`, which
  // trims.
  EXPECT_EQ(refusal_words("  the unit is masked\n"), "  the unit is masked\n");
  EXPECT_EQ(refusal_words("bad \xff byte"), "bad \xEF\xBF\xBD byte");
  // 300000 letters are more than the limit, so the result is cut to exactly that size.
  EXPECT_EQ(refusal_words(std::string(300000, 'e')).size(), wf::bounded_output_limit);
}

TEST(AgentRefusalWords, UnwrapOnlyTheAgentsQuotedErrorForm) {
  // The text is trimmed, then unwrapped only if it starts with `Error: "` and ends with a closing
  // quote. In `Error: "` one quote would have to serve as both, so it stays as it is, while
  // `Error: ""` unwraps to nothing. The other forms come back trimmed but otherwise unchanged.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  Error: \"the code has expired\"\n", "the code has expired"},
      {"Error: \"the pool said \\\"no\\\"\"", "the pool said \"no\""},
      // Only a backslash before a double quote is undone.
      {"Error: \"a\\\\b \\n c\"", "a\\\\b \\n c"},
      {"Error: \"\"", ""},
      {"Error: \"", "Error: \""},
      {"  Error: the code has expired  ", "Error: the code has expired"},
      {"Error: \"no closing quote", "Error: \"no closing quote"},
      {"Error: \"quoted\" and more", "Error: \"quoted\" and more"},
      {"error: \"lower case\"", "error: \"lower case\""},
      {"\n", ""},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(agent_refusal_words(text), words) << text;
}

// A secret leaves an agent's words only where it stands as a word of its own: the same letters
// inside a longer word are that word, and a short code does not mangle the sentence around it.
TEST(SecretScrubbing, ReplacesTheSecretOnlyWhereItIsAWholeWord) {
  struct Row {
    std::string text;
    std::string secret;
    std::string expect;
  };
  // A match counts only if no letter or digit carries it on: `1234567` and `x123456` stay, while
  // `=` and a full stop end a word. In `a-x-b` the secret's own edges are hyphens, so the letters
  // beside them do not extend it and it is replaced. A skipped match does not end the search, as
  // the row of ones shows. An empty secret changes nothing, although it would match at every
  // position.
  const std::vector<Row> rows = {
      {"the pool is closed", "c", "the pool is closed"},
      {"code c is closed", "c", "code [join code] is closed"},
      {"digits 123456 were wrong", "123456", "digits [join code] were wrong"},
      {"1234567 is not 123456.", "123456", "1234567 is not [join code]."},
      {"code=123456,x123456", "123456", "code=[join code],x123456"},
      {"\"zelph-join-v1.ab_c\" spent; zelph-join-v1.ab_cd", "zelph-join-v1.ab_c",
       "\"[join code]\" spent; zelph-join-v1.ab_cd"},
      {"-x- and a-x-b", "-x-", "[join code] and a[join code]b"},
      {"111111 1111111 111111", "111111", "[join code] 1111111 [join code]"},
      {"nothing to scrub", "", "nothing to scrub"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(without_secret(row.text, row.secret), row.expect) << row.text;
  }
  // The third argument replaces the default `[join code]`, so other secrets can be named for what
  // they are.
  EXPECT_EQ(without_secret("token T1 and aT1", "T1", "[referral token]"),
            "token [referral token] and aT1");
}

TEST(MembershipRow, CarriesTheEntrysKeysOnlyWhenHeldWithReachableAndTheUnitPath) {
  wf::test::ScopedEnv env;
  // The unit's path is derived from `HOME`, so it is fixed here to make the row predictable.
  env.set("HOME", "/home/ann");
  auto bare = entry("public", "worker", "/s/public.sock");
  Value row = membership_row(bare, false);
  // Equality of the whole row shows that unset fields are left out rather than written as null.
  EXPECT_EQ(row, (Value{{"id", "public"},
                        {"citizenship", "worker"},
                        {"label", "Ann's pool"},
                        {"hubUrl", "https://ann.example:8443/"},
                        {"socketPath", "/s/public.sock"},
                        {"stateRoot", "/data/wendlefax/memberships/public"},
                        {"joinedAt", "2026-12-14T21:34:39Z"},
                        {"reachable", false},
                        {"launchAgentPath",
                         "/home/ann/.config/systemd/user/wendlefax-agent-public.service"}}));

  auto full = entry("guest-3f2a9c1e", "guest", "/s/g.sock");
  full.caPath = "/r/hub-ca.pem";
  full.joinedNodeId = "0f0e0d0c-0000-4000-8000-000000000001";
  full.plaintextNoticeAcceptedAt = "2026-12-15T08:00:00Z";
  // The tiers are given by position: the first and third are true, and they must come out as
  // `native` and `wasmBatch`. Reordering the fields of `GuestTiersView` so that a true and a false
  // trade places would fail here.
  full.guestProfile = GuestProfileView{GuestTiersView{true, false, true, false}, "Ann's invite"};
  row = membership_row(full, true);
  EXPECT_EQ(row.at("caPath"), "/r/hub-ca.pem");
  EXPECT_EQ(row.at("joinedNodeId"), *full.joinedNodeId);
  EXPECT_EQ(row.at("plaintextNoticeAcceptedAt"), "2026-12-15T08:00:00Z");
  EXPECT_EQ(
      row.at("guestProfile"),
      (Value{
          {"label", "Ann's invite"},
          {"tiers",
           {{"native", true}, {"serving", false}, {"shardHosting", false}, {"wasmBatch", true}}}}));
  EXPECT_EQ(row.at("reachable"), true);
  // The nine keys of the bare row and the four optional ones make thirteen, so nothing else has
  // slipped in.
  EXPECT_EQ(row.size(), 13u);
}

TEST(LaunchAgentPath, IsBuiltFromHomeAndAWellFormedIdOnly) {
  struct Case {
    std::optional<std::string> home;
    std::string id;
    std::optional<std::string> expected;
  };
  // A trailing slash in `HOME` does not double in the path. A home that is not text gives no path
  // at all, unlike a state root, whose bad bytes are replaced. The id becomes part of a file name,
  // so one with slashes could point outside the unit folder and is turned down, as is one with a
  // capital letter.
  const std::vector<Case> cases{
      {"/home/ann", "guest-1", "/home/ann/.config/systemd/user/wendlefax-agent-guest-1.service"},
      {"/home/ann/", "public", "/home/ann/.config/systemd/user/wendlefax-agent-public.service"},
      {std::nullopt, "public", std::nullopt},
      {std::string("/home/\xff"), "public", std::nullopt},
      // Ids read from the file are not trusted to be of the registry's form.
      {"/home/ann", "../../../etc/x", std::nullopt},
      {"/home/ann", "Guest", std::nullopt},
  };
  for (const auto& c : cases) {
    wf::test::ScopedEnv env;
    if (c.home)
      env.set("HOME", *c.home);
    else
      env.unset("HOME");
    EXPECT_EQ(launch_agent_path(c.id), c.expected) << c.id;
  }
}

}  // namespace
