#include "core/io_error.hpp"

#include <cstring>

namespace wf {

std::string io_error_text(int errnum) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

std::string io_error_text(const std::error_code& code) {
  // Errors that carry a system error number read the same wherever they come from; any other
  // error keeps its own message.
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return io_error_text(code.value());
  }
  return code.message();
}

}  // namespace wf
