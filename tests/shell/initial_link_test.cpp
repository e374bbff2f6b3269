// The link argument: which arguments count as links, every refusal reason in the order the
// parser tests them, and the request a second copy sends for each outcome.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/startup/initial_link.hpp"

namespace {

using wf::shell::initial_link::Outcome;
using wf::shell::initial_link::Panel;
using wf::shell::initial_link::Refusal;
namespace initial_link = wf::shell::initial_link;

struct Case {
  const char* what;
  std::vector<std::string> arguments;
  std::optional<Outcome> expected;
};

const Outcome main_page = Outcome::link(Panel::main);
const Outcome notifications = Outcome::link(Panel::notifications);
Outcome refused(Refusal reason) { return Outcome::refusal(reason); }

class LinkParse : public ::testing::TestWithParam<Case> {};

TEST_P(LinkParse, GivesTheOutcome) {
  const Case& c = GetParam();
  EXPECT_EQ(initial_link::parse(c.arguments), c.expected) << c.what;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.what; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return std::to_string(info.index) + "_" + name.substr(0, 40);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, LinkParse,
    ::testing::Values(
        Case{"no arguments", {}, std::nullopt},
        Case{"arguments that are not links", {"--at-login", "open", "wendlefax"}, std::nullopt},
        Case{"the main page", {"wendlefax://open"}, main_page},
        Case{"the main page with one trailing slash", {"wendlefax://open/"}, main_page},
        Case{"the scheme in capitals", {"WENDLEFAX://open/"}, main_page},
        Case{"the scheme in mixed case", {"WendleFax://open"}, main_page},
        Case{"the notifications panel", {"wendlefax://open/notifications"}, notifications},
        Case{"notifications with one trailing slash",
             {"wendlefax://open/notifications/"},
             notifications},
        Case{"beside other arguments", {"--at-login", "wendlefax://open"}, main_page},
        Case{"a link wholly in capitals", {"WENDLEFAX://OPEN"},
             refused(Refusal::foreign_characters)},
        Case{"two trailing slashes", {"wendlefax://open//"}, refused(Refusal::unknown_place)},
        Case{"no :// after the scheme", {"wendlefax:open"}, refused(Refusal::not_our_scheme)},
        Case{"a longer scheme is no link of ours", {"wendlefaxy://open"}, std::nullopt},
        Case{":// not right after the scheme", {"wendlefax:x://open"},
             refused(Refusal::not_our_scheme)},
        Case{"a query", {"wendlefax://open?x=1"}, refused(Refusal::query)},
        Case{"a fragment", {"wendlefax://open#top"}, refused(Refusal::fragment)},
        Case{"a fragment before a query: the query test comes first",
             {"wendlefax://open#a?b"},
             refused(Refusal::query)},
        Case{"a blank", {"wendlefax://open now"}, refused(Refusal::foreign_characters)},
        Case{"a dot", {"wendlefax://open/../x"}, refused(Refusal::foreign_characters)},
        Case{"nothing after ://", {"wendlefax://"}, refused(Refusal::unknown_place)},
        Case{"an unknown place", {"wendlefax://settings"}, refused(Refusal::unknown_place)},
        Case{"64 bytes is not too long, only unknown",
             {"wendlefax://open/" + std::string(47, 'a')},
             refused(Refusal::unknown_place)},
        Case{"65 bytes", {"wendlefax://open/" + std::string(48, 'a')}, refused(Refusal::too_long)},
        Case{"two identical links", {"wendlefax://open", "wendlefax://open"},
             refused(Refusal::more_than_one)},
        Case{"a refused link and then a good one",
             {"wendlefax://nowhere", "wendlefax://open"},
             refused(Refusal::more_than_one)},
        Case{"an argument that is not UTF-8, even after a good link",
             {"wendlefax://open", "caf\xe9"},
             refused(Refusal::foreign_characters)},
        Case{"an argument that is not UTF-8 and no link", {"\xff"},
             refused(Refusal::foreign_characters)}),
    case_name);

TEST(LinkWords, EachReasonHasItsWords) {
  const std::vector<std::string> expected{
      "it is longer than any Wendlefax link",
      "it is not a wendlefax:// link",
      "it carries a query (a ?), and no Wendlefax link takes one",
      "it carries a fragment (a #), and no Wendlefax link takes one",
      "it carries characters no Wendlefax link uses",
      "it names a place Wendlefax does not open",
      "more than one link was handed to Wendlefax at once",
  };
  for (std::uint8_t code = 0; code < expected.size(); ++code) {
    EXPECT_EQ(initial_link::refusal_words(code), expected[code]) << int(code);
  }
}

TEST(LinkRequest, FollowsTheOutcome) {
  EXPECT_EQ(initial_link::request_for(std::nullopt), "S\n");
  EXPECT_EQ(initial_link::request_for(main_page), "O\n");
  EXPECT_EQ(initial_link::request_for(notifications), "N\n");
  EXPECT_EQ(initial_link::request_for(refused(Refusal::query)), std::nullopt);
}

TEST(ProcessArguments, AreThisProgramsOwn) {
  auto arguments = initial_link::process_arguments();
  ASSERT_FALSE(arguments.empty());
  // The first argument names this very program.
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(std::filesystem::path(arguments.front()).filename(), self.filename());
  // This program was started without a link, so its start-up link is none.
  EXPECT_EQ(initial_link::INITIAL.get(), std::nullopt);
}

}  // namespace
