#pragma once
// The QR picture of a ticket link: a QR Code Model 2 symbol at error-correction level M. The
// text's bytes are split into numeric, alphanumeric, byte and kanji segments for the shortest
// bit stream, computed for each version class (1-9, 10-26, 27-40: each has its own
// character-count widths) in turn; the symbol takes the smallest version of the first class
// whose largest version holds that class's stream, and the mask of lowest penalty (the earliest
// among equals). modules holds width × width booleans row by row (true is dark), without the
// quiet zone.

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::vistrel {

namespace qr {

enum class Mode { numeric, alphanumeric, byte, kanji };

// A run of the text's bytes in one mode; a kanji segment covers two bytes a character.
struct Segment {
  Mode mode;
  std::size_t begin;
  std::size_t size;

  bool operator==(const Segment&) const = default;
};

struct Segmentation {
  std::vector<Segment> segments;
  // The whole data bit stream: each segment's mode indicator, character count and data.
  std::size_t bits = 0;
};

// Version classes: 0 for versions 1-9, 1 for 10-26, 2 for 27-40.
inline constexpr int version_classes = 3;

// The segmentation of the shortest bit stream with the class's character-count widths. Streams
// of equal length are told apart by a fixed rule, so a text always gets the same segments.
Segmentation shortest_segmentation(std::string_view text, int version_class);

}  // namespace qr

// {"modules": [...], "width": n}, or "vistrel_qr_unavailable" when no version holds the text.
Result<json::Value> qr_picture(std::string_view text);

}  // namespace wf::vistrel
