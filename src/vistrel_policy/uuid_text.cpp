/*
 * Converts UUIDs between text and 16 raw bytes and makes random ones. Parsing picks the form by
 * length and wrapping, strips it down to 32 digits and decodes these in one place, so a bad digit
 * fails the same way in each form. Failures come back as an empty optional or an errno value.
 */
#include "uuid_text.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace wf::vistrel_policy {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Uuid> from_digits(std::string_view digits) {
  if (digits.size() != 32) return std::nullopt;
  Uuid out{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = hex_value(digits[2 * i]);
    const int lo = hex_value(digits[2 * i + 1]);
    // hex_value gives -1 for a non-digit, so the sign test must come before the sum; "a7" gives 10
    // * 16 + 7 = 167.
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return out;
}

std::optional<Uuid> from_hyphenated(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    // Rejects both a missing hyphen at a fixed place and a stray one elsewhere; 36 characters less
    // 4 hyphens leave the 32 digits from_digits needs.
    if (hyphen_place != (text[i] == '-')) return std::nullopt;
    if (!hyphen_place) digits.push_back(text[i]);
  }
  return from_digits(digits);
}

// Fills the buffer from the kernel's random call, or from the random device where the call
// is missing.
std::expected<void, int> fill_random(unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(out + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != ENOSYS) return std::unexpected(errno);
      const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
      if (fd < 0) return std::unexpected(errno);
      while (got < size) {
        const ssize_t r = read(fd, out + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          // A read of 0 sets no errno, so it is reported as EIO; the value is saved before close
          // can change errno.
          const int error = r < 0 ? errno : EIO;
          close(fd);
          return std::unexpected(error);
        }
        got += static_cast<std::size_t>(r);
      }
      close(fd);
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::optional<Uuid> parse_uuid(std::string_view text) {
  if (text.size() == 32) return from_digits(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    return from_hyphenated(text.substr(1, 36));
  }
  constexpr std::string_view urn = "urn:uuid:";
  if (text.size() == urn.size() + 36 && text.starts_with(urn)) {
    return from_hyphenated(text.substr(urn.size()));
  }
  return from_hyphenated(text);
}

std::string format_uuid(const Uuid& uuid) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[uuid[i] >> 4]);
    out.push_back(hex[uuid[i] & 0x0F]);
  }
  return out;
}

bool version4(const Uuid& uuid) { return (uuid[6] >> 4) == 4 && (uuid[8] & 0xC0) == 0x80; }

std::expected<Uuid, int> random_uuid() {
  Uuid out{};
  if (auto ok = fill_random(out.data(), out.size()); !ok) return std::unexpected(ok.error());
  // Six bits are fixed and 122 stay random: 0xE7 becomes 0x47 here, and 0xD3 becomes 0x93 in byte
  // 8, which is what version4 tests for.
  out[6] = static_cast<unsigned char>((out[6] & 0x0F) | 0x40);
  out[8] = static_cast<unsigned char>((out[8] & 0x3F) | 0x80);
  return out;
}

}  // namespace wf::vistrel_policy
