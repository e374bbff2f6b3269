// The text of a child's output stream: ill-formed UTF-8 replaced the way common decoders do
// it, then bounded to 262,144 bytes without splitting a character.

#include <gtest/gtest.h>

#include "core/child_process.hpp"
#include "core/utf8_text.hpp"

namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, ReplacesEachMaximalIllFormedPart) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF", fffd},
      {"a\x80z", "a" + fffd + "z"},
      // A sequence that breaks off is one replacement, whatever its length so far.
      {"\xC3", fffd},
      {"\xE2\x82", fffd},
      {"\xE2\x82z", fffd + "z"},
      {"\xF0\x9F\x98", fffd},
      {"\xF0\x9F\x98z", fffd + "z"},
      // Overlong forms, surrogates and values above U+10FFFF are wrong from their second
      // byte: the lead byte alone is replaced, then each stray continuation byte.
      {"\xC0\xAF", fffd + fffd},
      {"\xE0\x80\xAF", fffd + fffd + fffd},
      {"\xED\xA0\x80", fffd + fffd + fffd},
      {"\xF0\x80\x80\x80", fffd + fffd + fffd + fffd},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"\xF5\x80", fffd + fffd},
      // The largest character and the edges of the surrogate gap are fine.
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},
      {std::string("nul\0in", 6), std::string("nul\0in", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(wf::utf8_lossy(c.bytes), c.text);
    EXPECT_EQ(wf::bounded_output(c.bytes), c.text);
    EXPECT_EQ(wf::valid_utf8(c.bytes), c.bytes == c.text);
  }
}

TEST(BoundedOutput, KeepsAtMostTheBoundOnACharacterBoundary) {
  constexpr std::size_t limit = wf::bounded_output_limit;
  ASSERT_EQ(limit, 262144U);
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  std::string two_byte = "a";
  while (two_byte.size() < limit + 1) two_byte += "\xC3\xA9";  // a, then é: 262,145 bytes
  const Case cases[] = {
      {"exactly the bound", std::string(limit, 'x'), std::string(limit, 'x')},
      {"one byte over", std::string(limit + 1, 'x'), std::string(limit, 'x')},
      {"far over", std::string(limit * 20, 'x'), std::string(limit, 'x')},
      {"empty", "", ""},
      // Byte 262,144 is the second byte of an é: the é goes.
      {"cut inside a character", two_byte, two_byte.substr(0, limit - 1)},
      // Each replacement weighs three bytes: 87,382 of them are 262,146 bytes, so 87,381
      // (262,143 bytes) fit.
      {"replacements count three bytes", std::string(87382, '\xFF'), [] {
         std::string t;
         for (int i = 0; i < 87381; ++i) t += "\xEF\xBF\xBD";
         return t;
       }()},
      {"replacements up to the bound", std::string(limit - 3, 'x') + "\xFF",
       std::string(limit - 3, 'x') + fffd},
      {"a replacement past the bound", std::string(limit - 2, 'x') + "\xFF",
       std::string(limit - 2, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = wf::bounded_output(c.bytes);
    EXPECT_LE(out.size(), limit);
    EXPECT_TRUE(wf::valid_utf8(out));
    EXPECT_EQ(out.size(), c.text.size());
    EXPECT_TRUE(out == c.text);
  }
}

TEST(Utf8Cut, NeverSplitsACharacter) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 1 + 2 + 3 + 4 bytes
  const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
  for (std::size_t max = 0; max < std::size(expected); ++max) {
    EXPECT_EQ(wf::utf8_cut(text, max).size(), expected[max]) << max;
  }
}

}  // namespace
