#include "vistrel/qr_picture.hpp"

#include <qrcodegen.hpp>

#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

namespace wf::vistrel {

namespace qr {

namespace {

constexpr std::size_t mode_count = 4;
constexpr std::array<Mode, mode_count> all_modes{Mode::numeric, Mode::alphanumeric, Mode::byte,
                                                 Mode::kanji};

constexpr std::size_t index_of(Mode mode) { return static_cast<std::size_t>(mode); }

// Character-count widths in bits, by mode and version class.
constexpr std::array<std::array<std::size_t, version_classes>, mode_count> count_bits{{
    {10, 12, 14},  // numeric
    {9, 11, 13},   // alphanumeric
    {8, 16, 16},   // byte
    {8, 10, 12},   // kanji
}};

// Costs are counted in sixths of a bit, so that a digit (10 bits for three) and an alphanumeric
// character (11 bits for two) cost a whole number; a segment's bits are its sixths rounded up.
constexpr std::array<std::uint64_t, mode_count> unit_sixths{20, 33, 48, 78};
constexpr std::uint64_t mode_indicator_bits = 4;

constexpr std::uint64_t header_sixths(Mode mode, int version_class) {
  return 6 * (mode_indicator_bits +
              count_bits[index_of(mode)][static_cast<std::size_t>(version_class)]);
}

constexpr std::uint64_t whole_bits_sixths(std::uint64_t sixths) { return (sixths + 5) / 6 * 6; }

constexpr std::size_t unit_bytes(Mode mode) { return mode == Mode::kanji ? 2 : 1; }

bool alphanumeric_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '$' || c == '%' ||
         c == '*' || c == '+' || c == '-' || c == '.' || c == '/' || c == ':';
}

// A two-byte Shift JIS character of the kanji mode's ranges (0x8140-0x9FFC, 0xE040-0xEBBF) with
// a proper trail byte, so that its 13-bit form reads back as the same two bytes.
bool kanji_pair(unsigned char lead, unsigned char trail) {
  if (trail < 0x40 || trail > 0xFC || trail == 0x7F) return false;
  if (lead >= 0x81 && lead <= 0x9F) return true;
  return lead >= 0xE0 && (lead < 0xEB || (lead == 0xEB && trail <= 0xBF));
}

// Whether the unit of mode starting at byte `at` can be written in that mode.
bool unit_fits(Mode mode, std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  switch (mode) {
    case Mode::numeric:
      return c >= '0' && c <= '9';
    case Mode::alphanumeric:
      return alphanumeric_byte(c);
    case Mode::byte:
      return true;
    case Mode::kanji:
      return at + 1 < text.size() && kanji_pair(c, static_cast<unsigned char>(text[at + 1]));
  }
  return false;
}

std::vector<bool> kanji_bits(std::string_view pairs) {
  std::vector<bool> bits;
  bits.reserve(pairs.size() / 2 * 13);
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    unsigned code = static_cast<unsigned>(static_cast<unsigned char>(pairs[i])) << 8 |
                    static_cast<unsigned char>(pairs[i + 1]);
    code -= code <= 0x9FFC ? 0x8140 : 0xC140;
    const unsigned value = (code >> 8) * 0xC0 + (code & 0xFF);
    for (int bit = 12; bit >= 0; --bit) bits.push_back(((value >> bit) & 1) != 0);
  }
  return bits;
}

qrcodegen::QrSegment segment_of(std::string_view text, const Segment& segment) {
  const std::string part(text.substr(segment.begin, segment.size));
  switch (segment.mode) {
    case Mode::numeric:
      return qrcodegen::QrSegment::makeNumeric(part.c_str());
    case Mode::alphanumeric:
      return qrcodegen::QrSegment::makeAlphanumeric(part.c_str());
    case Mode::byte:
      return qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(part.begin(), part.end()));
    case Mode::kanji:
      return qrcodegen::QrSegment(qrcodegen::QrSegment::Mode::KANJI,
                                  static_cast<int>(part.size() / 2), kanji_bits(part));
  }
  throw std::logic_error("unknown QR segment mode");
}

}  // namespace

Segmentation shortest_segmentation(std::string_view text, int version_class) {
  constexpr std::uint64_t unreachable = std::numeric_limits<std::uint64_t>::max();
  constexpr int started = -1;
  const std::size_t n = text.size();
  // cost[p][m]: the fewest sixths that write the first p bytes with the last segment in mode m;
  // from[p][m]: the mode of the state the last unit came from (m itself when the segment went
  // on, another mode when it began there, started when it is the first segment).
  // A segment too long for its count field never fits the class's largest version anyway (the
  // field's limit is worth more bits than the version holds), so the limits need no state here:
  // such a stream is refused as too long below and the next class is tried.
  std::vector<std::array<std::uint64_t, mode_count>> cost(n + 1);
  std::vector<std::array<int, mode_count>> from(n + 1);
  for (auto& row : cost) row.fill(unreachable);
  for (auto& row : from) row.fill(started);
  for (std::size_t p = 1; p <= n; ++p) {
    for (Mode mode : all_modes) {
      const std::size_t m = index_of(mode);
      const std::size_t unit = unit_bytes(mode);
      if (p < unit || !unit_fits(mode, text, p - unit)) continue;
      const std::size_t s = p - unit;
      if (s == 0) {
        cost[p][m] = header_sixths(mode, version_class) + unit_sixths[m];
        continue;
      }
      std::uint64_t best = unreachable;
      int best_from = started;
      if (cost[s][m] != unreachable) {
        best = cost[s][m] + unit_sixths[m];
        best_from = static_cast<int>(m);
      }
      for (Mode other : all_modes) {
        const std::size_t o = index_of(other);
        if (o == m || cost[s][o] == unreachable) continue;
        const std::uint64_t switched =
            whole_bits_sixths(cost[s][o]) + header_sixths(mode, version_class) + unit_sixths[m];
        if (switched < best) {
          best = switched;
          best_from = static_cast<int>(o);
        }
      }
      cost[p][m] = best;
      from[p][m] = best_from;
    }
  }

  Segmentation result;
  if (n == 0) return result;
  // Byte mode writes any text, so the last byte always has a byte state.
  std::size_t last = index_of(Mode::byte);
  for (std::size_t m = 0; m < mode_count; ++m) {
    if (cost[n][m] != unreachable &&
        whole_bits_sixths(cost[n][m]) < whole_bits_sixths(cost[n][last])) {
      last = m;
    }
  }
  result.bits = whole_bits_sixths(cost[n][last]) / 6;
  // Walk back from the end, one unit at a time, closing a segment where its mode began.
  std::size_t p = n;
  std::size_t m = last;
  std::size_t end = n;
  while (p > 0) {
    const Mode mode = all_modes[m];
    const int previous = from[p][m];
    p -= unit_bytes(mode);
    if (previous != static_cast<int>(m)) {
      result.segments.insert(result.segments.begin(), Segment{mode, p, end - p});
      end = p;
      if (previous != started) m = static_cast<std::size_t>(previous);
    }
  }
  return result;
}

}  // namespace qr

Result<json::Value> qr_picture(std::string_view text) {
  constexpr std::array<std::array<int, 2>, qr::version_classes> versions{{{1, 9}, {10, 26}, {27, 40}}};
  for (int version_class = 0; version_class < qr::version_classes; ++version_class) {
    const auto [first, last] = versions[static_cast<std::size_t>(version_class)];
    try {
      std::vector<qrcodegen::QrSegment> segments;
      for (const qr::Segment& segment :
           qr::shortest_segmentation(text, version_class).segments) {
        segments.push_back(qr::segment_of(text, segment));
      }
      // Level M exactly (no raising of the level), the smallest version of the class that holds
      // the stream (the earlier classes' versions were too small for theirs, which is no longer
      // than this one), and the mask chosen by penalty (-1).
      const auto code = qrcodegen::QrCode::encodeSegments(
          segments, qrcodegen::QrCode::Ecc::MEDIUM, first, last, -1, false);
      const int size = code.getSize();
      const auto width = static_cast<std::size_t>(size);
      json::Value modules = json::Value::array();
      modules.get_ref<json::Value::array_t&>().reserve(width * width);
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) modules.push_back(code.getModule(x, y));
      }
      return json::Value{{"modules", std::move(modules)}, {"width", width}};
    } catch (const qrcodegen::data_too_long&) {
      // The stream of this class does not fit its largest version: try the next class.
    } catch (const std::exception&) {
      return fail("vistrel_qr_unavailable");
    }
  }
  return fail("vistrel_qr_unavailable");
}

}  // namespace wf::vistrel
