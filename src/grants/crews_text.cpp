#include "grants/crews_text.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace wf::grants {

namespace {

struct Decoded {
  char32_t cp;
  std::size_t length;
};

// One scalar value at the front of well-formed UTF-8; texts reach here from the JSON reader,
// which only hands over well-formed text. A broken sequence reads as one U+FFFD byte.
Decoded decode_one(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  auto tail = [&](std::size_t n) -> std::optional<char32_t> {
    if (s.size() < n + 1) return std::nullopt;
    char32_t v = 0;
    for (std::size_t i = 1; i <= n; ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      v = (v << 6) | (b & 0x3F);
    }
    return v;
  };
  if (b0 < 0x80) return {b0, 1};
  if ((b0 & 0xE0) == 0xC0) {
    if (auto t = tail(1)) return {(static_cast<char32_t>(b0 & 0x1F) << 6) | *t, 2};
  } else if ((b0 & 0xF0) == 0xE0) {
    if (auto t = tail(2)) return {(static_cast<char32_t>(b0 & 0x0F) << 12) | *t, 3};
  } else if ((b0 & 0xF8) == 0xF0) {
    if (auto t = tail(3)) return {(static_cast<char32_t>(b0 & 0x07) << 18) | *t, 4};
  }
  return {0xFFFD, 1};
}

bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool hidden(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x34F || c == 0x61C ||
         c == 0x115F || c == 0x1160 || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0x3164 ||
         c == 0xFEFF || c == 0xFFA0;
}

bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool ascii_alpha(char c) { return ascii_lower(c) || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) { return ascii_alpha(c) || ascii_digit(c); }

// Fixed prefixes of provider keys and tokens: the secret-key prefix of OpenAI and Anthropic
// keys and Stripe's, xAI, the GitHub tokens, GitLab, Groq, Hugging Face, a JSON Web Token's
// opening, AWS key ids, Google API keys and Slack tokens.
// The first entry is the prefix of the recovery codes the agent daemon issues.
constexpr std::array<std::string_view, 22> key_prefixes{
    "zelph-account-recover-v1.", "sk-", "sk_", "xai-", "ghp_", "gho_", "ghu_", "ghs_",
    "ghr_", "github_pat_", "glpat-", "gsk_", "hf_", "eyJ", "AKIA", "ASIA", "AIza",
    "xoxa-", "xoxb-", "xoxp-", "xoxr-", "xoxs-"};

// The system's own token form: zelph_ [a-z_]+ _v [0-9]+ _ at the start of the text.
bool own_token_shape(std::string_view text) {
  constexpr std::string_view head = "zelph_";
  if (!text.starts_with(head)) return false;
  for (std::size_t i = head.size(); i < text.size(); ++i) {
    const char c = text[i];
    if (!(ascii_lower(c) || c == '_')) return false;
    // Try every split: the middle part ends just before "_v<digits>_".
    if (i > head.size() && c == '_' && i + 1 < text.size() && text[i + 1] == 'v') {
      std::size_t j = i + 2;
      std::size_t digits = 0;
      while (j < text.size() && ascii_digit(text[j])) {
        ++j;
        ++digits;
      }
      if (digits > 0 && j < text.size() && text[j] == '_') return true;
    }
  }
  return false;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    auto d = decode_one(text);
    if (!white_space(d.cp)) break;
    text.remove_prefix(d.length);
  }
  // From the end: step back to the start of the last scalar value.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto d = decode_one(text.substr(start));
    if (!white_space(d.cp)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    text.remove_prefix(decode_one(text).length);
    ++n;
  }
  return n;
}

bool starts_with_credential_shape(std::string_view text) {
  if (text.size() < 3) return false;
  for (std::string_view prefix : key_prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return own_token_shape(text);
}

bool crews_words_valid(std::string_view text, std::size_t max) {
  const std::size_t count = scalar_count(text);
  if (count == 0 || count > max) return false;
  if (trim_white_space(text).size() != text.size()) return false;
  for (std::string_view rest = text; !rest.empty();) {
    auto d = decode_one(rest);
    if (hidden(d.cp)) return false;
    rest.remove_prefix(d.length);
  }
  return !starts_with_credential_shape(text);
}

bool crews_adapter_valid(std::string_view id, std::string_view version) {
  if (id.size() < 2 || id.size() > 40 || !ascii_lower(id[0])) return false;
  for (char c : id) {
    if (!(ascii_lower(c) || ascii_digit(c) || c == '-')) return false;
  }
  if (version.empty() || version.size() > 64 || !ascii_alnum(version[0])) return false;
  for (char c : version) {
    if (!(ascii_alnum(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

bool crews_key_valid(std::string_view trimmed) {
  if (trimmed.empty() || trimmed.size() > 512) return false;
  for (char c : trimmed) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 33 || b > 126) return false;
  }
  return true;
}

bool crews_model_id_valid(std::string_view id) {
  if (id.empty() || id.size() > 120 || !ascii_alnum(id[0])) return false;
  for (char c : id) {
    if (!(ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == ':' ||
          c == '_')) {
      return false;
    }
  }
  return true;
}

bool crews_repository_valid(std::string_view entry) {
  const auto slash = entry.find('/');
  if (slash == std::string_view::npos) return false;
  auto part_ok = [](std::string_view part) {
    if (part.empty() || part.size() > 100 || part == "." || part == "..") return false;
    for (char c : part) {
      if (!(ascii_alnum(c) || c == '-' || c == '.' || c == '_')) return false;
    }
    return true;
  };
  return part_ok(entry.substr(0, slash)) && part_ok(entry.substr(slash + 1));
}

}  // namespace wf::grants
