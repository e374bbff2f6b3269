// The segmentation of a QR picture's text: known shortest streams for each version class
// (digits, upper-case runs, mixed links, kanji pairs), and random texts checked against an
// exhaustive search over every split of the text into segments.

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vistrel/qr_picture.hpp"

namespace {

namespace qr = wf::vistrel::qr;
using qr::Mode;
using qr::Segment;

// Character-count widths of the standard, by mode (numeric, alphanumeric, byte, kanji) and
// version class (1-9, 10-26, 27-40).
constexpr std::array<std::array<std::size_t, 3>, 4> segments_count_widths{{
    {10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}}};

// Prices one segment as 4 mode bits, the count field of the version class and the payload, so the
// test has its own formula to hold against the bits the picture code reports. The mode's
// enumerator value picks the table row, so the rows must stay in the order of the enum. The size
// is in bytes for each mode, kanji included. Ten digits in class 0 cost 4 + 10 + 30 + 4 = 48 bits.
std::size_t segments_bits_of(Mode mode, std::size_t bytes, int version_class) {
  const std::size_t header =
      4 + segments_count_widths[static_cast<std::size_t>(mode)][static_cast<std::size_t>(version_class)];
  switch (mode) {
    case Mode::numeric:
      // Three digits take 10 bits; one digit left over takes 4 and two take 7. Eleven digits in
      // class 0 are 14 + 30 + 7 = 51 bits.
      return header + 10 * (bytes / 3) + std::array<std::size_t, 3>{0, 4, 7}[bytes % 3];
    case Mode::alphanumeric:
      // A pair of characters takes 11 bits and a single one at the end 6, so the 11 characters of
      // "HELLO WORLD" cost 13 + 55 + 6 = 74 bits in class 0.
      return header + 11 * (bytes / 2) + 6 * (bytes % 2);
    case Mode::byte:
      return header + 8 * bytes;
    case Mode::kanji:
      // Two bytes make one kanji of 13 bits, so two kanji in four bytes cost 12 + 26 = 38 bits in
      // class 0.
      return header + 13 * (bytes / 2);
  }
  return 0;
}

bool segments_alphanumeric(unsigned char c) {
  // The view leaves out the literal's closing zero byte, so a zero byte in a text is not taken for
  // a member of the set.
  return std::string_view("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// The trail byte is tested apart from the code because the two code ranges alone would let some
// bad trails through: 0x817F lies between 0x8140 and 0x9FFC but has the excluded trail 0x7F.
bool segments_kanji_pair(unsigned char lead, unsigned char trail) {
  const unsigned code = lead << 8 | trail;
  if (trail < 0x40 || trail > 0xFC || trail == 0x7F) return false;
  return (code >= 0x8140 && code <= 0x9FFC) || (code >= 0xE040 && code <= 0xEBBF);
}

// An empty part is refused in each mode, so a segmentation holding a segment of size zero fails
// the consistency check. Byte mode takes whatever is left, which means a text that is not empty
// has at least one valid segmentation.
bool segments_writable(Mode mode, std::string_view part) {
  if (part.empty()) return false;
  switch (mode) {
    case Mode::numeric:
      return part.find_first_not_of("0123456789") == std::string_view::npos;
    case Mode::alphanumeric:
      for (char c : part) {
        if (!segments_alphanumeric(static_cast<unsigned char>(c))) return false;
      }
      return true;
    case Mode::byte:
      return true;
    case Mode::kanji:
      // An odd size cannot be split into pairs, and refusing it first keeps the read of part[i +
      // 1] inside the part.
      if (part.size() % 2 != 0) return false;
      for (std::size_t i = 0; i < part.size(); i += 2) {
        if (!segments_kanji_pair(static_cast<unsigned char>(part[i]),
                                 static_cast<unsigned char>(part[i + 1]))) {
          return false;
        }
      }
      return true;
  }
  return false;
}

// The fewest bits over every split of the text into segments of any mode.
std::size_t segments_exhaustive_bits(std::string_view text, int version_class) {
  const std::size_t n = text.size();
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  // best[i] is the fewest bits that write the text from i to its end, and none marks a start not
  // yet solved.
  std::vector<std::size_t> best(n + 1, none);
  // The empty rest costs nothing. This anchors the sums below and makes an empty text cost 0 bits
  // with no header.
  best[n] = 0;
  // The starts run from the end backwards, so each best[j] with j > i is final when it is read.
  // The test comes before the decrement, so i reaches 0 and the unsigned index does not wrap.
  for (std::size_t i = n; i-- > 0;) {
    // Whether text[i, j) is writable in each mode, followed as j grows.
    bool numeric = true;
    bool alphanumeric = true;
    bool kanji = true;
    for (std::size_t j = i + 1; j <= n; ++j) {
      const auto c = static_cast<unsigned char>(text[j - 1]);
      numeric = numeric && c >= '0' && c <= '9';
      alphanumeric = alphanumeric && segments_alphanumeric(c);
      const bool pairs = (j - i) % 2 == 0;
      // Only an even length completes a new pair, and only that newest pair needs a look, since
      // the flag remembers the earlier ones. Odd lengths leave the flag as it is and are barred by
      // pairs further down.
      if (pairs) {
        kanji = kanji && segments_kanji_pair(static_cast<unsigned char>(text[j - 2]), c);
      }
      // Adding to none would wrap round to a tiny cost. The skip stands after the flag updates
      // because the flags must take in each byte even when no split ends at it.
      if (best[j] == none) continue;
      const std::array<bool, 4> writable{numeric, alphanumeric, true, pairs && kanji};
      for (Mode mode : {Mode::numeric, Mode::alphanumeric, Mode::byte, Mode::kanji}) {
        if (!writable[static_cast<std::size_t>(mode)]) continue;
        // The text from i is one segment up to j followed by the cheapest way to write the rest.
        // Trying each j and each writable mode covers all splits without listing them.
        best[i] = std::min(best[i], segments_bits_of(mode, j - i, version_class) + best[j]);
      }
    }
  }
  return best[0];
}

// The segments cover the text in order, each writable in its mode, and add up to the bits.
void segments_expect_consistent(std::string_view text, int version_class,
                                const qr::Segmentation& found) {
  // The next segment must begin exactly at this offset, so a gap and an overlap both fail at the
  // segment where they occur.
  std::size_t at = 0;
  std::size_t bits = 0;
  for (const Segment& segment : found.segments) {
    EXPECT_EQ(segment.begin, at);
    EXPECT_TRUE(segments_writable(segment.mode, text.substr(segment.begin, segment.size)))
        << static_cast<int>(segment.mode) << " at " << segment.begin;
    bits += segments_bits_of(segment.mode, segment.size, version_class);
    at = segment.begin + segment.size;
  }
  // Segments that stop before the end of the text pass each check in the loop and are caught here.
  // An empty list is right only for an empty text.
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(bits, found.bits);
}

// The version class is 0, 1 or 2 for versions 1-9, 10-26 and 27-40. Each expected segment is its
// mode, first byte and size in bytes.
struct SegmentsCase {
  std::string what;
  std::string text;
  int version_class;
  std::vector<Segment> segments;
  std::size_t bits;
};

TEST(QrSegments, KnownTextsGetTheirShortestStream) {
  const std::string kanji2 = "\x93\xfa\x96\x7b";  // two Shift JIS kanji
  // Several cases sit on either side of a break-even point. In class 0 "a123456b" costs 20 + 34 +
  // 20 = 74 bits split and 76 as bytes, while "a12345b" costs 71 split and 68 as bytes. The wider
  // count fields of class 1 turn the six digits back into bytes: 92 bits split against 84.
  const std::vector<SegmentsCase> cases = {
      {"digits", "0123456789", 0, {{Mode::numeric, 0, 10}}, 48},
      {"digits, classes 2 and 3", "0123456789", 1, {{Mode::numeric, 0, 10}}, 50},
      {"digits, class 3", "0123456789", 2, {{Mode::numeric, 0, 10}}, 52},
      {"upper case", "HELLO WORLD", 0, {{Mode::alphanumeric, 0, 11}}, 74},
      {"lower case", "hello", 0, {{Mode::byte, 0, 5}}, 52},
      {"lower case, wider count", "hello", 1, {{Mode::byte, 0, 5}}, 60},
      {"nine digits after a link", "https://example.com/123456789", 0,
       {{Mode::byte, 0, 20}, {Mode::numeric, 20, 9}}, 216},
      {"two digits at the end stay bytes", "https://example.com/12", 0,
       {{Mode::byte, 0, 22}}, 188},
      {"six digits inside bytes", "a123456b", 0,
       {{Mode::byte, 0, 1}, {Mode::numeric, 1, 6}, {Mode::byte, 7, 1}}, 74},
      {"five digits inside bytes stay bytes", "a12345b", 0, {{Mode::byte, 0, 7}}, 68},
      {"six digits inside bytes, wider counts", "a123456b", 1, {{Mode::byte, 0, 8}}, 84},
      {"eight digits inside bytes, wider counts", "a12345678b", 1,
       {{Mode::byte, 0, 1}, {Mode::numeric, 1, 8}, {Mode::byte, 9, 1}}, 99},
      {"an upper-case run inside bytes", "abABCDEFGHIJKcd", 0,
       {{Mode::byte, 0, 2}, {Mode::alphanumeric, 2, 11}, {Mode::byte, 13, 2}}, 130},
      {"a shorter upper-case run stays bytes", "abABCDEFGHIcd", 0, {{Mode::byte, 0, 13}}, 116},
      {"upper case then digits", "HTTPS://EXAMPLE.COM/V1/12345678901", 0,
       {{Mode::alphanumeric, 0, 23}, {Mode::numeric, 23, 11}}, 191},
      {"kanji pairs", kanji2, 0, {{Mode::kanji, 0, 4}}, 38},
      {"a kanji pair after a byte stays bytes", "x" + kanji2, 0, {{Mode::byte, 0, 5}}, 52},
      {"the last kanji code", "\xeb\xbf\xeb\xbf", 0, {{Mode::kanji, 0, 4}}, 38},
      {"past the last kanji code", "\xeb\xc0\xeb\xc0", 0, {{Mode::byte, 0, 4}}, 44},
      {"0x7F is no trail byte", "\x81\x7f\x81\x7f", 0, {{Mode::byte, 0, 4}}, 44},
      {"UTF-8 accents are no kanji", "\xc3\xa9\xc3\xa9", 0, {{Mode::byte, 0, 4}}, 44},
      {"nothing", "", 0, {}, 0},
  };
  for (const SegmentsCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = qr::shortest_segmentation(c.text, c.version_class);
    // The split itself is compared here, not only its cost. The random texts below compare the
    // bits alone, because two different splits can cost the same.
    EXPECT_EQ(found.segments, c.segments);
    EXPECT_EQ(found.bits, c.bits);
    segments_expect_consistent(c.text, c.version_class, found);
  }
}

TEST(QrSegments, RandomTextsMatchTheExhaustiveSearch) {
  // Bytes from every mode's set: digits, upper case and alphanumeric signs, lower case and the
  // ticket alphabet's "_", and bytes that pair into kanji (and some that do not).
  const std::string alphabet = "0123456789ABZ-./:aqz_#\x93\xfa\x96\x7b\x81\x40\xeb\xbf";
  std::mt19937 random(20261218);
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> run(1, 12);
  std::uniform_int_distribution<std::size_t> runs(1, 6);
  for (int round = 0; round < 3000; ++round) {
    // Runs of one letter class make long numeric and alphanumeric stretches likely.
    std::string text;
    for (std::size_t r = runs(random); r > 0; --r) {
      const std::size_t first = letter(random);
      // The alphabet's order matters: its first 10 entries are digits and its first 17 are
      // alphanumeric. A first pick of 4 gives a run of digits, 12 a run from the alphanumeric set,
      // and 20 a run from the whole alphabet. Adding a letter means moving these bounds with it.
      const std::size_t span = first < 10 ? 10 : first < 17 ? 17 : alphabet.size();
      std::uniform_int_distribution<std::size_t> pick(0, span - 1);
      for (std::size_t k = run(random); k > 0; --k) text.push_back(alphabet[pick(random)]);
    }
    // The same text is tried in all three classes because the count widths move the point where a
    // change of mode pays.
    for (int version_class = 0; version_class < qr::version_classes; ++version_class) {
      const auto found = qr::shortest_segmentation(text, version_class);
      ASSERT_EQ(found.bits, segments_exhaustive_bits(text, version_class))
          << "class " << version_class << ": " << text;
      segments_expect_consistent(text, version_class, found);
    }
  }
}

TEST(QrSegments, TicketLinksMatchTheExhaustiveSearch) {
  const std::string ticket_alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::string hex = "0123456789abcdef";
  std::mt19937 random(4242);
  std::uniform_int_distribution<std::size_t> ticket_letter(0, ticket_alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> hex_digit(0, hex.size() - 1);
  std::uniform_int_distribution<int> octet(0, 255);
  for (int round = 0; round < 500; ++round) {
    // The port stays valid for each octet: the largest is 1024 + 255 * 200 = 52,024.
    std::string link = "http://192.168." + std::to_string(octet(random)) + "." +
                       std::to_string(octet(random)) + ":" + std::to_string(1024 + octet(random) * 200) +
                       "/v1/vistrel/handoff/";
    for (int i = 0; i < 36; ++i) {
      link.push_back(i == 8 || i == 13 || i == 18 || i == 23 ? '-' : hex[hex_digit(random)]);
    }
    link += "#vistrel-handoff=";
    for (int i = 0; i < 43; ++i) link.push_back(ticket_alphabet[ticket_letter(random)]);
    // Class 0 is enough here. The longest link built is 144 bytes, and version 9, the last of that
    // class, holds 180 bytes at level M.
    const auto found = qr::shortest_segmentation(link, 0);
    ASSERT_EQ(found.bits, segments_exhaustive_bits(link, 0)) << link;
    segments_expect_consistent(link, 0, found);
  }
}

}  // namespace
