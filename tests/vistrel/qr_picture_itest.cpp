// The QR picture of a link, read back with zbarimg: links whose shortest stream is known land
// in the version that stream needs, each version-class boundary is crossed at the byte where the
// class's largest version is full, level M is written in the format information, and a text no
// version holds has no picture.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/qr_read.hpp"
#include "support/temp_home.hpp"
#include "vistrel/qr_picture.hpp"

namespace {

using wf::json::Value;

std::size_t picture_version(const Value& picture) {
  const std::size_t width = picture["width"];
  return (width - 17) / 4;
}

bool picture_module(const Value& picture, int x, int y) {
  const int width = picture["width"];
  return picture["modules"][static_cast<std::size_t>(y * width + x)].get<bool>();
}

// The format information beside the top-left finder: the level's two bits and the mask's three,
// with its BCH check; nothing when the check fails.
std::optional<std::pair<int, int>> picture_format(const Value& picture) {
  int bits = 0;
  auto put = [&](int i, bool dark) { bits |= (dark ? 1 : 0) << i; };
  for (int i = 0; i <= 5; ++i) put(i, picture_module(picture, 8, i));
  put(6, picture_module(picture, 8, 7));
  put(7, picture_module(picture, 8, 8));
  put(8, picture_module(picture, 7, 8));
  for (int i = 9; i < 15; ++i) put(i, picture_module(picture, 14 - i, 8));
  bits ^= 0x5412;
  const int data = bits >> 10;
  int remainder = data;
  for (int i = 0; i < 10; ++i) remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
  if ((data << 10 | (remainder & 0x3FF)) != bits) return std::nullopt;
  return std::pair{data >> 3, data & 7};
}

// A text of the given length in bytes that no shorter stream than bytes serves: lower case and
// the ticket alphabet's signs, no run of digits or upper case long enough to pay for a segment.
std::string picture_byte_text(std::string head, std::size_t size) {
  const std::string filler = "ab-_cd3eFg_hi-jk7lm";
  while (head.size() < size) head.push_back(filler[head.size() % filler.size()]);
  head.resize(size);
  return head;
}

struct PictureCase {
  std::string what;
  std::string text;
  std::size_t version;
};

TEST(QrPicture, LinksLandInTheVersionTheirShortestStreamNeedsAndReadBack) {
  const std::string link =
      picture_byte_text("http://192.168.1.20:8080/v1/vistrel/handoff/"
                        "5b0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c#vistrel-handoff=",
                        140);
  const std::vector<PictureCase> cases = {
      // Bytes with the origin's "://192.168.1.20:8080/" as an alphanumeric segment: 44 + 129 +
      // 932 = 1,105 bits, more than version 7 holds at level M (992), less than version 8 (1,216).
      {"a ticket link", link, 8},
      // 216 bits with the nine digits in a numeric segment: version 2 (224); as bytes, 244 bits
      // would need version 3.
      {"nine digits after a link", "https://example.com/123456789", 2},
      {"upper case then digits", "HTTPS://EXAMPLE.COM/V1/12345678901", 2},
      // 432 digits fill version 9 (1454 of 1456 bits), 433 need version 10.
      {"digits filling version 9", std::string(432, '7'), 9},
      {"digits past version 9", std::string(433, '7'), 10},
      // Bytes: version 9 holds 180 of them, version 26 1,059, version 40 2,331.
      {"bytes filling version 9", picture_byte_text("http://", 180), 9},
      {"bytes past version 9", picture_byte_text("http://", 181), 10},
      {"bytes filling version 26", picture_byte_text("http://", 1059), 26},
      {"bytes past version 26", picture_byte_text("http://", 1060), 27},
      {"the longest ticket link shown", picture_byte_text("http://10.0.0.1:8080/v1/", 2048), 38},
      {"bytes filling version 40", picture_byte_text("http://", 2331), 40},
      {"two kanji", "\x93\xfa\x96\x7b", 1},
  };
  wf::test::TempHome home;
  const bool readable = wf::test::zbar_available();
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto picture = wf::vistrel::qr_picture(c.text);
    ASSERT_TRUE(picture) << picture.error();
    const std::size_t width = (*picture)["width"];
    EXPECT_EQ(width, 17 + 4 * c.version);
    EXPECT_EQ(picture_version(*picture), c.version);
    ASSERT_EQ((*picture)["modules"].size(), width * width);
    const auto format = picture_format(*picture);
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->first, 0) << "level M is written 00";
    if (readable) {
      EXPECT_EQ(wf::test::zbar_read(*picture, home.root()), c.text);
    }
  }
  if (!readable) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed, so nothing was read back";
}

TEST(QrPicture, ATextNoVersionHoldsHasNoPicture) {
  EXPECT_EQ(wf::vistrel::qr_picture(picture_byte_text("http://", 2332)).error(),
            "vistrel_qr_unavailable");
  // 5,596 digits still fit version 40 at level M (18,672 bits); 5,597 do not.
  EXPECT_EQ(picture_version(*wf::vistrel::qr_picture(std::string(5596, '1'))), 40u);
  EXPECT_EQ(wf::vistrel::qr_picture(std::string(5597, '1')).error(), "vistrel_qr_unavailable");
}

}  // namespace
