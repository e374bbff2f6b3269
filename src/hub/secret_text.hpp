#pragma once
// Text that must not outlive its use: the operator credential between reading its file and
// sending its request. The bytes are overwritten when the holder goes, and when it is moved
// from, so no copy lingers in freed memory. It has no conversion to std::string and no
// streaming operator, so it cannot slip into a log line or an answer by accident.

#include <openssl/crypto.h>

#include <string>
#include <string_view>
#include <utility>

namespace wf::hub {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : m_text(std::move(text)) {}
  SecretText(SecretText&& other) noexcept : m_text(std::move(other.m_text)) { other.wipe(); }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      wipe();
      m_text = std::move(other.m_text);
      other.wipe();
    }
    return *this;
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe(); }

  std::string_view view() const { return m_text; }
  bool empty() const { return m_text.empty(); }

  // Overwrites the whole buffer, not only the part in use: a string moved from, or one that
  // shrank, still holds old bytes beyond its size.
  void wipe() noexcept { wipe_string(m_text); }

  static void wipe_string(std::string& text) noexcept {
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
  }

 private:
  std::string m_text;
};

}  // namespace wf::hub
