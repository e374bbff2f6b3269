// The carried tray icon is the artwork in icons/tray.png: a 44 x 44 PNG, 8-bit RGBA.

#include "shell/tray/tray_icon_image.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_home.hpp"

namespace {

std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

TEST(TrayIconImage, IsA44By44RgbaPng) {
  const auto png = wf::shell::tray_icon_png();
  ASSERT_GE(png.size(), 33u);
  const std::string signature(png.begin(), png.begin() + 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(big_endian(png, 16), 44u);  // width
  EXPECT_EQ(big_endian(png, 20), 44u);  // height
  EXPECT_EQ(png[24], 8);                // bit depth
  EXPECT_EQ(png[25], 6);                // colour type: RGBA
  EXPECT_EQ(png.size(), 992u);
}

TEST(TrayIconImage, MatchesTheArtwork) {
  // The source tree, given by the suites' runner.
  const char* source = std::getenv("WF_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "WF_SOURCE_DIR is not set";
  const std::filesystem::path file = std::filesystem::path(source) / "icons" / "tray.png";
  ASSERT_TRUE(std::filesystem::exists(file)) << file << " is not here";
  const std::string artwork = wf::test::read_file(file);
  const auto png = wf::shell::tray_icon_png();
  EXPECT_EQ(artwork, std::string(png.begin(), png.end()));
}

}  // namespace
