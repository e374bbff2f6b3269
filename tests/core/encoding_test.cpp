// The hub's base64 and digest helpers: RFC 4648 test vectors for both alphabets, the lenient
// decoder's rules (line breaks skipped, "=" ends decoding, leftover bits dropped, any foreign
// byte refused), and SHA-256 digest texts of known inputs.

#include "core/encoding.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using wf::base64_decode;
using wf::base64_encode;
using wf::base64_encode_url;
using wf::sha256_digest;

// The tests check encoding against fixed vectors, and decoding both against those vectors and by
// round trip from generated bytes. One table of vectors serves the encoder and decoder tests, and
// the decoder is only given its standard column. A decoder result holds either the bytes or an
// error, and every refused input must give this same text, whichever byte caused it.
const std::string base64_refusal = "the output is not canonical base64";

// One input with both encodings; the url form also leaves out the padding. Inputs with NUL bytes
// are built with an explicit length, as a plain literal would end at the first one.
struct Vector {
  std::string bytes;
  std::string standard;
  std::string url;
};

// RFC 4648 section 10, with the URL-safe form beside each.
const Vector rfc_vectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    // Bytes whose encoding uses the two alphabet positions where the forms differ.
    {std::string("\xfb\xff", 2), "+/8=", "-_8"},
    {std::string("\xfb\xef\xbe", 3), "++++", "----"},
    {std::string("\xff\xff\xff", 3), "////", "____"},
    {std::string("\0\0\0", 3), "AAAA", "AAAA"},
};

TEST(Base64Encode, RfcVectorsInBothAlphabets) {
  for (const auto& v : rfc_vectors) {
    SCOPED_TRACE(v.standard);
    EXPECT_EQ(base64_encode(v.bytes), v.standard);
    EXPECT_EQ(base64_encode_url(v.bytes), v.url);
  }
}

TEST(Base64Decode, RfcVectorsRoundTrip) {
  for (const auto& v : rfc_vectors) {
    SCOPED_TRACE(v.standard);
    auto decoded = base64_decode(v.standard);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, v.bytes);
  }
}

TEST(Base64Encode, EveryByteValueRoundTripsAtEveryTailLength) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // These lengths leave every remainder by three, for example 250 leaves 1, 251 leaves 2 and 252
  // leaves 0, and the last one takes in all 256 byte values.
  for (std::size_t len = 250; len <= 256; ++len) {
    std::string bytes = all.substr(0, len);
    std::string text = base64_encode(bytes);
    // Each started group of three bytes takes four characters: 250 bytes give 252 / 3 * 4 = 336,
    // and 253 give 340.
    EXPECT_EQ(text.size(), (len + 2) / 3 * 4);
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST(Base64Encode, RandomBytesMatchTheUrlFormsRule) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 gen(7);
  for (int round = 0; round < 50; ++round) {
    // Lengths run from 0 to 63, so empty input can occur and the padding loop below has to check
    // for it.
    std::string bytes(static_cast<std::size_t>(gen() % 64), '\0');
    for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    std::string expected = base64_encode(bytes);
    while (!expected.empty() && expected.back() == '=') expected.pop_back();
    for (char& c : expected) c = c == '+' ? '-' : c == '/' ? '_' : c;
    EXPECT_EQ(base64_encode_url(bytes), expected);
  }
}

struct DecodeCase {
  const char* what;
  std::string text;
  std::optional<std::string> bytes;  // nothing: refused
};

TEST(Base64Decode, LenientRules) {
  // Spare bits show in Zh==: Z and h carry twelve bits, the first eight make f and the last four
  // are dropped though not zero. A fifth character, as in Zm9vY, adds only six bits and so no
  // byte. The refused texts all have their foreign byte before any =, since nothing after one is
  // read.
  const DecodeCase cases[] = {
      {"line breaks anywhere are skipped", "Zm9v\r\nYmFy\n", "foobar"},
      {"a line break inside a group", "Zm\n9v\rYg\r\n==", "foob"},
      {"only line breaks", "\r\n\r\n", ""},
      {"empty text", "", ""},
      {"text after the first = is never looked at", "Zm8=Zm9v", "fo"},
      {"foreign bytes after = are ignored", "Zg==  -_ \xff!", "f"},
      {"= at the start gives nothing", "=Zm9v", ""},
      {"four = characters", "====", ""},
      {"one character is no whole byte", "Z", ""},
      {"two characters give one byte", "Zg", "f"},
      {"three characters give two bytes", "Zm8", "fo"},
      {"non-zero spare bits are dropped", "Zh==", "f"},
      {"length not a multiple of four", "Zm9vY", "foo"},
      {"url-safe minus", "Zm9-", std::nullopt},
      {"url-safe underscore", "_w==", std::nullopt},
      {"a space before =", "Zm9v Yg==", std::nullopt},
      {"a leading space", " Zm9v", std::nullopt},
      {"a tab", "Zm9v\t", std::nullopt},
      {"a non-ASCII byte", "Zm9v\xc3\xa9", std::nullopt},
      {"a NUL byte", std::string("Zm\0v", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = base64_decode(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(*decoded, *c.bytes);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), base64_refusal);
    }
  }
}

TEST(Base64Decode, BrokenIntoLinesEqualsUnbroken) {
  std::string bytes;
  // As 37 is odd, the products run through all 256 byte values before they repeat.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>((i * 37) & 0xFF);
  std::string text = base64_encode(bytes);
  std::string broken;
  // The 1336 characters make 17 full lines and one of 44. Since 76 is a multiple of four, these
  // breaks fall between groups; breaks inside a group are covered by LenientRules.
  for (std::size_t i = 0; i < text.size(); i += 76) broken += text.substr(i, 76) + "\r\n";
  auto decoded = base64_decode(broken);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, bytes);
}

TEST(Sha256Digest, KnownDigests) {
  struct Case {
    std::string bytes;
    std::string digest;
  };
  // The 56-byte text no longer fits one 64-byte block once the closing bit and length are added,
  // and the million letters run through many blocks.
  const Case cases[] = {
      {"", "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "sha256:248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "sha256:cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_digest(c.bytes), c.digest);
    // Seven characters of prefix and 64 hex digits make 71.
    EXPECT_EQ(sha256_digest(c.bytes).size(), 71u);
  }
}

}  // namespace
