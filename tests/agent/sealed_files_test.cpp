// The pure parts of sealed storage: the file-name sanitiser and the unique names built from
// it, the identifier check of the thin daemon commands, the newest-first receipt walk that
// decides whether forgetting a machine's key is offered, and fingerprint trimming.

#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "agent/identifier.hpp"
#include "agent/sealed_files.hpp"
#include "core/white_space.hpp"

namespace {

using wf::json::Value;

// Anything but ASCII letters, digits, dots, hyphens and underscores is dropped, not replaced, so
// "../x y.txt" loses its slash and its space and becomes "..xy.txt". A name of which nothing is
// left becomes "file". Dots get no special treatment: ".." passes through as it is.
TEST(SanitizedFileName, KeepsOnlyPortableCharacters) {
  struct Case {
    std::string name;
    std::string sanitized;
  };
  // The row with the embedded null byte gives its length, 8, explicitly; built from the literal
  // alone, the string would end after "nul" and the byte would not be tested. Accented letters
  // lose both of their UTF-8 bytes, which is why "résumé" shrinks to "rsum".
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../x y.txt", "..xy.txt"},
      {"r\xc3\xa9sum\xc3\xa9 2024.pdf", "rsum2024.pdf"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "file"},
      {"", "file"},
      {"/etc/passwd", "etcpasswd"},
      {"a\\b:c*d?e\"f<g>h|i", "abcdefghi"},
      {"snake_case-and.dots", "snake_case-and.dots"},
      {"ABC xyz 019", "ABCxyz019"},
      {std::string("nul\0byte", 8), "nulbyte"},
      {"   ", "file"},
      {"..", ".."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wf::agent::sanitized_file_name(c.name), c.sanitized);
  }
}

TEST(SanitizedFileName, StopsAtOneHundredTwentyKeptCharacters) {
  std::string long_ascii;
  // The letters cycle through the alphabet, so comparing with the first 120 shows that the front
  // of the name is kept in order, not just that the length is right.
  for (int i = 0; i < 500; ++i) long_ascii += static_cast<char>('a' + i % 26);
  EXPECT_EQ(wf::agent::sanitized_file_name(long_ascii), long_ascii.substr(0, 120));

  // Dropped characters do not count towards the limit.
  std::string spaced;
  // These are 400 characters, of which 200 are kept candidates. A limit counted on the input would
  // stop after 60 letters; counted on the output it gives 120.
  for (int i = 0; i < 200; ++i) spaced += " x";
  EXPECT_EQ(wf::agent::sanitized_file_name(spaced), std::string(120, 'x'));
}

TEST(SealedFileName, PrefixNanosecondsProcessAndSanitizedName) {
  // The name needs a variable of its own because the match results point into it and are read
  // further down.
  std::string name = wf::agent::sealed_file_name("seal", "my report.pdf");
  std::smatch m;
  // The whole name has to match, so nothing may precede the prefix or follow the extension. A
  // failed match ends the test here, since the groups below would be empty.
  ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(seal-([0-9]+)-([0-9]+)-myreport\.pdf)")));
  EXPECT_EQ(m[2].str(), std::to_string(::getpid()));
  // Nanoseconds since the epoch, not seconds: far beyond 10^18 today.
  EXPECT_GE(m[1].str().size(), 19u);

  // The empty name goes through the same sanitiser, so the last part falls back to "file".
  EXPECT_TRUE(std::regex_match(wf::agent::sealed_file_name("read", ""),
                               std::regex(R"(read-[0-9]+-[0-9]+-file)")));
}

// The check covers length and alphabet, not the layout of a uuid: 36 hyphens pass, and so do 32
// digits followed by four hyphens.
TEST(Identifier, ThirtySixHexDigitsOrHyphens) {
  struct Case {
    std::string text;
    bool passes;
  };
  // The failing rows separate the two rules. Two have only valid characters but are 35 and 37
  // long; the ones with "g", a space or braces are exactly 36 long and fail on the character
  // alone.
  const Case cases[] = {
      {"123e4567-e89b-12d3-a456-426614174000", true},
      {"123E4567-E89B-12D3-A456-426614174000", true},
      {std::string(36, '-'), true},
      {std::string(36, 'f'), true},
      {"123e4567e89b12d3a456426614174000----", true},
      {"123e4567-e89b-12d3-a456-42661417400", false},
      {"123e4567-e89b-12d3-a456-4266141740000", false},
      {"123e4567-e89b-12d3-a456-42661417400g", false},
      {"123e4567 e89b-12d3-a456-426614174000", false},
      {"{23e4567-e89b-12d3-a456-42661417400}", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wf::agent::is_identifier(c.text), c.passes);
    // Both forms of the check have to agree on each row, and a failure carries the same text
    // whatever the cause, the empty text included.
    auto checked = wf::agent::check_identifier(c.text);
    EXPECT_EQ(checked.has_value(), c.passes);
    if (!checked) {
      EXPECT_EQ(checked.error(), "the identifier is not a uuid");
    }
  }
}

// This identifier is made of letters so that upper-casing it below gives a different text; the
// digits of the other one would stay the same.
const std::string node = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
const std::string other = "11111111-2222-3333-4444-555555555555";

Value dropped(const std::string& id, const char* reason) {
  return {{"event", "sealed-recipient-dropped"}, {"nodeId", id}, {"reason", reason}};
}
Value forgotten(const std::string& id) {
  return {{"event", "sealed-pins-forgotten"}, {"nodeId", id}};
}
// The order of the array carries meaning: the last element is the newest receipt.
Value with_receipts(Value receipts) {
  return {{"status", "ok"}, {"receipts", std::move(receipts)}};
}

// The walk starts at the end of the array and passes over whatever is not a drop or a forget of
// this node. The first one it meets settles the answer, and only a drop with the reason
// "recipient_attestation_changed" offers the forgetting.
TEST(SealedPinsForgetOffered, NewestReceiptOfTheNodeDecides) {
  const Value changed = dropped(node, "recipient_attestation_changed");
  std::string upper = node;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    Value status;
    bool offered;
  };
  // Several rows put the key-change drop first, so the result tells whether the walk got back to
  // it. An event that is not a text is passed over and the older drop yields true; a drop whose
  // reason is 3 counts as the newest and yields false.
  const Case cases[] = {
      {"a drop because the key changed", with_receipts({changed}), true},
      {"drop then forgotten (oldest first)", with_receipts({changed, forgotten(node)}), false},
      {"forgotten then drop", with_receipts({forgotten(node), changed}), true},
      {"newest drop for another reason", with_receipts({changed, dropped(node, "offline")}), false},
      {"other nodes' receipts in between are skipped",
       with_receipts({changed, forgotten(other), dropped(other, "offline")}), true},
      {"another node's forget does not count", with_receipts({forgotten(other)}), false},
      {"other events of the node are skipped",
       with_receipts({changed, Value{{"event", "sealed-question-asked"}, {"nodeId", node}}}), true},
      {"a receipt naming the node in upper case does not match",
       with_receipts({dropped(upper, "recipient_attestation_changed")}), false},
      {"items that are not objects are skipped", with_receipts({changed, 7, "x", nullptr}), true},
      {"an event that is not a text is skipped",
       with_receipts({changed, Value{{"event", 1}, {"nodeId", node}}}), true},
      {"a reason that is not a text stops the walk, not offered",
       with_receipts({changed, Value{{"event", "sealed-recipient-dropped"}, {"nodeId", node},
                                     {"reason", 3}}}),
       false},
      {"a drop without a reason", with_receipts({Value{{"event", "sealed-recipient-dropped"},
                                                       {"nodeId", node}}}),
       false},
      {"no receipts for the node", with_receipts({dropped(other, "recipient_attestation_changed")}),
       false},
      {"empty receipts", with_receipts(Value::array()), false},
      {"receipts not an array", Value{{"receipts", {{"0", changed}}}}, false},
      {"no receipts key", Value{{"status", "ok"}}, false},
      {"answer not an object", Value::array({changed}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wf::agent::sealed_pins_forget_offered(c.status, node), c.offered);
  }
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // Trimming works on whole UTF-8 sequences, not on bytes: a0 goes when it follows c2 as a
  // no-break space, but stays when it stands alone. White space between other characters, as in
  // "ab cd", is kept.
  const Case cases[] = {
      {"  ab cd  ", "ab cd"},
      {"\t\r\n x \x0b\x0c", "x"},
      {"\xc2\xa0x\xc2\xa0", "x"},             // no-break space
      {"\xe3\x80\x80x\xe2\x80\x83", "x"},     // ideographic space, em space
      {"\xe2\x80\xa8x\xe2\x80\xa9", "x"},     // line and paragraph separators
      {"\xc2\x85x", "x"},                     // next line
      {"x\xe2\x80\x8b", "x\xe2\x80\x8b"},     // zero-width space is not white space
      {"\xc3\xa9 ", "\xc3\xa9"},
      {"\xa0x", "\xa0x"},                     // a lone continuation byte is not white space
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wf::trim_white_space(c.text), c.trimmed);
  }
}

}  // namespace
