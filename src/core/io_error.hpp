#pragma once
// The text of an operating-system failure: the system's description of the error number,
// then " (os error N)". Used wherever an I/O failure is passed on without a prefix.

#include <string>
#include <system_error>

namespace wf {

std::string io_error_text(int errnum);
std::string io_error_text(const std::error_code& code);

}  // namespace wf
