/*
 * Turns a region of a captured picture into text lines with screen positions. The region is
 * cropped and written to disk, an OCR child process reads that file, and its tab-separated rows
 * are merged word by word into lines. Callers then search the lines or print them. A missing
 * result means the reading did not happen, while an empty list means it found no words.
 */
#include "screen_words.hpp"

#include <algorithm>
#include <map>
#include <sstream>
#include <tuple>

#include "e2e_kit.hpp"
#include "support/program_run.hpp"

namespace wf::test {

namespace {

// Empty fields are kept, so column numbers stay fixed: "a\t\tb" gives three fields, the middle one
// empty.
std::vector<std::string> columns(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
    out.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  out.push_back(line.substr(start));
  return out;
}

}  // namespace

// Both edges are clamped before the size is taken: in a picture 100 wide, x 90 with width 30
// leaves 10 columns. An area wholly outside gives an empty picture.
XScreen::Picture crop(const XScreen::Picture& picture, const XScreen::Area& area) {
  XScreen::Picture out;
  const int x0 = std::clamp(area.x, 0, picture.width);
  const int y0 = std::clamp(area.y, 0, picture.height);
  out.width = std::clamp(area.x + area.width, 0, picture.width) - x0;
  out.height = std::clamp(area.y + area.height, 0, picture.height) - y0;
  if (out.width <= 0 || out.height <= 0) return {};
  out.rgb.reserve(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int y = y0; y < y0 + out.height; ++y) {
    const auto* row = pixel(picture, x0, y);
    out.rgb.insert(out.rgb.end(), row, row + static_cast<std::size_t>(out.width) * 3);
  }
  return out;
}

std::optional<std::vector<ScreenLine>> read_screen_words(const XScreen::Picture& picture,
                                                         const XScreen::Area& area,
                                                         const std::filesystem::path& png) {
  if (!on_path("tesseract") || !save_png(crop(picture, area), png)) return std::nullopt;
  // tesseract lies on PATH; ProgramRun wants the program's path. One thread: its OpenMP
  // threads spin against each other on a busy machine and take minutes for a small picture.
  ProgramRun ocr("/bin/sh", {"-c", "exec tesseract \"$0\" stdout tsv 2>/dev/null", png.string()},
                 {{"OMP_THREAD_LIMIT", "1"}});
  if (ocr.wait() != 0) return std::nullopt;

  // Rows of level 5 are words; block, paragraph and line numbers group them into lines.
  std::map<std::tuple<int, int, int>, ScreenLine> grouped;
  std::istringstream rows(ocr.output());
  for (std::string row; std::getline(rows, row);) {
    const auto c = columns(row);
    // This also drops the header row, whose first field is not "5".
    if (c.size() < 12 || c[0] != "5" || c[11].empty()) continue;
    const auto key = std::make_tuple(std::atoi(c[2].c_str()), std::atoi(c[3].c_str()),
                                     std::atoi(c[4].c_str()));
    // Tesseract measures from the cropped image's corner, so the area's origin is added.
    const XScreen::Area word{area.x + std::atoi(c[6].c_str()), area.y + std::atoi(c[7].c_str()),
                             std::atoi(c[8].c_str()), std::atoi(c[9].c_str())};
    auto [at, fresh] = grouped.try_emplace(key, ScreenLine{c[11], word});
    if (fresh) continue;
    ScreenLine& line = at->second;
    line.text += " " + c[11];
    // Take the far edges before moving the origin, since the width counts from the old x. Line x
    // 40, width 20 joined by word x 10, width 15 gives right 60, then width 50.
    const int right = std::max(line.area.x + line.area.width, word.x + word.width);
    const int bottom = std::max(line.area.y + line.area.height, word.y + word.height);
    line.area.x = std::min(line.area.x, word.x);
    line.area.y = std::min(line.area.y, word.y);
    line.area.width = right - line.area.x;
    line.area.height = bottom - line.area.y;
  }
  std::vector<ScreenLine> lines;
  for (auto& [key, line] : grouped) lines.push_back(std::move(line));
  // The map orders by block number, which need not follow height on the screen.
  std::sort(lines.begin(), lines.end(),
            [](const ScreenLine& a, const ScreenLine& b) { return a.area.y < b.area.y; });
  return lines;
}

std::optional<ScreenLine> line_with(const std::vector<ScreenLine>& lines, std::string_view text) {
  for (const ScreenLine& line : lines) {
    // An empty text matches the first line.
    if (line.text.find(text) != std::string::npos) return line;
  }
  return std::nullopt;
}

std::string text_of(const std::vector<ScreenLine>& lines) {
  std::string out;
  for (const ScreenLine& line : lines) out += line.text + "\n";
  return out.empty() ? "(no words)" : out;
}

}  // namespace wf::test
