#include "policy_error.hpp"

#include <cstring>

namespace wf::vistrel_policy {

std::string cut_message(std::string_view message, std::size_t limit) {
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < message.size()) {
    if (chars == limit) return std::string(message.substr(0, i));
    const auto lead = static_cast<unsigned char>(message[i]);
    std::size_t width = 1;
    if (lead >= 0xF0) width = 4;
    else if (lead >= 0xE0) width = 3;
    else if (lead >= 0xC0) width = 2;
    // A lead byte whose continuation is cut short counts as one character of its own.
    std::size_t k = 1;
    while (k < width && i + k < message.size() &&
           (static_cast<unsigned char>(message[i + k]) & 0xC0) == 0x80) {
      ++k;
    }
    i += (k == width) ? width : 1;
    ++chars;
  }
  return std::string(message);
}

PolicyError PolicyError::make(std::string_view code, std::string_view message) {
  return PolicyError{std::string(code), cut_message(message)};
}

PolicyError PolicyError::wrapped(std::string_view code, const PolicyError& underlying) {
  return make(code, underlying.code);
}

std::string system_error_text(int error_number) {
  char buffer[256];
  // The GNU form answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return text ? std::string(text) : "error " + std::to_string(error_number);
}

}  // namespace wf::vistrel_policy
