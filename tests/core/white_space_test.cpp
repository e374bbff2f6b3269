// The one white-space reading: Unicode's White_Space property, and trimming it from both ends
// of text that may be malformed (program output, daemon answers, pasted fingerprints).

#include "core/white_space.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WhiteSpace, IsUnicodesWhiteSpaceProperty) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
                     0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(wf::is_white_space(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0x180E, 0x200B, 0x200D,
                     0x2060, 0xFEFF, 0x3001}) {
    EXPECT_FALSE(wf::is_white_space(c)) << static_cast<unsigned>(c);
  }
}

TEST(WhiteSpace, TrimsBothEnds) {
  struct Case {
    std::string_view text, trimmed;
  };
  const Case cases[] = {
      {"{\"ok\":true}\r\n", "{\"ok\":true}"},
      {"\xE1\x9A\x80x\xE2\x80\x8A", "x"},         // ogham space mark, hair space
      {"\xE2\x80\xAFx\xE2\x81\x9F", "x"},         // narrow no-break, medium mathematical
      {" a \xC2\xA0 b ", "a \xC2\xA0 b"},         // inner white space stays
      {"x\xE2\x80", "x\xE2\x80"},                 // a truncated character is not white space
      {"\xE2\x80 ", "\xE2\x80"},
      {"\xC2", "\xC2"},
      {"\xC2\xA0", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wf::trim_white_space(c.text), c.trimmed) << c.text;
  }
}

}  // namespace
