#pragma once
// Errors travel as values: every fallible step answers either its value or the exact text
// the user or the page will read.

#include <expected>
#include <string>

namespace wf {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace wf
